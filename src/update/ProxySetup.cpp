/*
 * Converts between the proxy held in the options model and the session's proxy. It also runs the
 * proxy dialog through the ProxyQuestions interface, asking for server, port, user and password in
 * that order. The session's proxy is set before the final confirmation. The options are written
 * only after a yes, and only when the scrambled password fits on one line.
 */
#include "update/ProxySetup.h"

#include "base/TextSource.h"
#include "settings/TOptions.h"
#include "update/PasswordScramble.h"

using namespace Qt::Literals::StringLiterals;

QNetworkProxy ProxySettings::ToNetworkProxy() const {
  // A blank or whitespace-only server means no proxy; port, user and password are then ignored.
  if (server.trimmed().isEmpty()) return QNetworkProxy(QNetworkProxy::NoProxy);
  return QNetworkProxy(QNetworkProxy::HttpProxy, server.trimmed(),
                       static_cast<quint16>(port > 0 && port <= 65535 ? port : 0), user, password);
}

ProxySettings ProxyFromOptions(const TOptions& options) {
  const Settings::General& g = options.Model().general;
  // The options file holds the password scrambled; the session gets it in plain text.
  return {g.proxyServer, g.proxyPort, g.proxyAuthenticate, UnscramblePassword(g.proxyPassword)};
}

bool RunProxyDialog(TOptions& options, const TextSource& language, ProxyQuestions& questions,
                    ProxySettings* session) {
  const auto text = [&](const char* key) {
    return language.text(u"Proxy"_s, QString::fromLatin1(key));
  };
  const std::optional<QString> server =
      questions.Ask(text("Proxy1"), text("Proxy2"), QString(), false);
  if (!server) return false;
  const std::optional<QString> portText =
      questions.Ask(text("Proxy3"), text("Proxy4"), u"0"_s, false);
  if (!portText) return false;
  bool isNumber = false;
  // Blanks around the number are dropped first, so " 8080 " gives 8080. "80a" or "70000" ends the
  // dialog with an error and leaves *session untouched.
  const int port = portText->trimmed().toInt(&isNumber);
  if (!isNumber || port < 0 || port > 65535) {
    questions.ShowError(u"'"_s + *portText + u"' is not a valid port number (0 to 65535)"_s,
                        language.text(u"Strings"_s, u"Error"_s));
    return false;
  }
  const std::optional<QString> user =
      questions.Ask(text("Proxy5"), text("Proxy6"), QString(), false);
  if (!user) return false;
  const std::optional<QString> password =
      questions.Ask(text("Proxy7"), text("Proxy8"), QString(), true);
  if (!password) return false;

  *session = ProxySettings{server->trimmed(), port, *user, *password};
  // On no, the session proxy set just above is cleared again.
  if (!questions.Confirm(text("Proxy9"), language.text(u"Strings"_s, u"Question"_s))) {
    *session = ProxySettings{};
    return false;
  }
  const QString stored = ScramblePassword(*password);
  if (!StoredPasswordFitsIniLine(stored)) {
    // Written as it is, the file would lose part of it; the proxy still
    // serves this session.
    questions.ShowError(language.text(u"Proxy"_s, u"Proxy10"_s),
                        language.text(u"Strings"_s, u"Error"_s));
    return false;
  }
  // The model is changed before saving, so after a failed save the model holds the new values and
  // the file may not.
  Settings::General& g = options.Model().general;
  g.proxyServer = session->server;
  g.proxyPort = port;
  g.proxyAuthenticate = *user;
  g.proxyPassword = stored;
  if (!options.SaveProxy()) {
    questions.ShowError(
        u"The proxy settings could not be written to "_s + options.OptionsFilePath(),
        language.text(u"Strings"_s, u"Error"_s));
    return false;
  }
  return true;
}
