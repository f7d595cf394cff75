#pragma once

#include <QNetworkProxy>
#include <QString>
#include <optional>

class TOptions;
class TextSource;

// The proxy of the update connection; the password in plain text.
struct ProxySettings {
  QString server;
  int port = 0;
  QString user;
  QString password;

  // No proxy without a server.
  QNetworkProxy ToNetworkProxy() const;
  bool operator==(const ProxySettings&) const = default;
};

// The proxy as the options file holds it (password unscrambled).
ProxySettings ProxyFromOptions(const TOptions& options);

// The questions the proxy dialog asks.
class ProxyQuestions {
 public:
  virtual ~ProxyQuestions() = default;
  // An input box (`secret`: the text is not shown); nullopt when the user
  // cancels it.
  virtual std::optional<QString> Ask(const QString& caption, const QString& prompt,
                                     const QString& defaultValue, bool secret) = 0;
  // A yes/no question.
  virtual bool Confirm(const QString& text, const QString& caption) = 0;
  virtual void ShowError(const QString& text, const QString& caption) = 0;
};

// Asks for server, port, user name and password (texts of section "Proxy").
// A port that is not a number is reported and ends the dialog; so does a
// cancelled input box. Otherwise the answers become the session's proxy in
// *session, and the final question decides: yes writes them to the options
// file (password scrambled); no clears the session's proxy and leaves the file
// as it is. True when the options file was written.
bool RunProxyDialog(TOptions& options, const TextSource& language, ProxyQuestions& questions,
                    ProxySettings* session);
