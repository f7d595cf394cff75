#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "base/MessageService.h"
#include "base/TextSource.h"

class TOptions;

// What the general options page's save needs from the language and the
// message service.
struct GeneralPageUi {
  // Texts of the messages; without them the messages show the keys.
  const TextSource* texts = nullptr;
  // The language's caption for a message box of this kind.
  std::function<QString(MessageIcon icon)> title;
  std::function<void(const QString& text, const QString& caption, MessageIcon icon)> showMessage;
};

// What the user typed into the query server controls of the page.
struct TcpServerInput {
  QStringList ipLines;         // TCPServerIPs_Memo, one address per line
  QString portText;            // TCPServerPort_Edit
  QString maxConnectionsText;  // TCPServerMaxConnections_Edit
  bool enable = false;         // EnableTCPServer_CheckBox
};

// What the user typed into the HTTP listener's controls of the page.
struct HttpInput {
  QStringList ipLines;  // HttpServerIPs_Memo, one address per line
  QString portText;     // HttpServerPort_Edit
  bool enable = false;  // EnableHttpServer_CheckBox
};

struct GeneralPageSaveResult {
  bool serverFailed = false;  // the page gives the focus to the address memo
  bool httpFailed = false;    // ... or to the HTTP listener's
  bool saved = false;
};

// The save button of the general options page: rebuilds the query server's
// bindings from the page, switches the server through the options' hook,
// then (with `http`) the HTTP listener's addresses and port the same way,
// then saves the options and tells the user how it went.
GeneralPageSaveResult SaveGeneralPage(TOptions& options, const TcpServerInput& input,
                                      const GeneralPageUi& ui,
                                      const std::optional<HttpInput>& http = std::nullopt);
