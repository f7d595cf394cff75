/*
 * Turns the program's messages, questions and case actions into lines on a stream.
 * ConsoleMessageService::Write is the one output path: Show and Ask put caption and text into a
 * single line, and ConsoleCaseDesktop sends balloons and file openings through a MessageService.
 * ServiceBanner builds the start-up text from language strings.
 */
#include "service/ConsoleServices.h"

#include <QFileInfo>

#include "base/ErrorFile.h"
#include "base/TextSource.h"

using namespace Qt::Literals::StringLiterals;

int SyslogPriority(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error:
      return 3;
    case MessageIcon::Warning:
      return 4;
    case MessageIcon::Question:
      return 5;
    default:
      return 6;
  }
}

QString WithSyslogPriority(const QString& text, int priority) {
  const QString prefix = u'<' + QString::number(priority) + u'>';
  // Splitting on line ends prefixes every line, an empty one too: with priority 4, "a\n" gives
  // "<4>a\n<4>", and an empty text gives "<4>".
  QStringList lines = text.split(u'\n');
  for (QString& line : lines) line.prepend(prefix);
  return lines.join(u'\n');
}

void ConsoleMessageService::Write(const QString& line, MessageIcon icon) {
  std::fprintf(
      out_, "%s\n",
      qUtf8Printable(syslogPriorities_ ? WithSyslogPriority(line, SyslogPriority(icon)) : line));
  // Flushed after each message, so lines appear at once even when the stream is buffered.
  std::fflush(out_);
  // The error file gets its entry header and the line without any priority prefix.
  if (errorFile_ != nullptr) errorFile_->AppendLines(errorFile_->EntryHeader() << line);
}

void ConsoleMessageService::Show(const QString& text, const QString& caption, MessageIcon icon) {
  Write(caption.isEmpty() ? text : caption + u": "_s + text, icon);
}

bool ConsoleMessageService::Ask(const QString& text, const QString& caption) {
  // No one can answer on the console, so every question is logged with this note and declined.
  Write((caption.isEmpty() ? text : caption + u": "_s + text) + u" (answered no)"_s,
        MessageIcon::Question);
  return false;
}

// The seconds are ignored, because a message has no display time.
void ConsoleCaseDesktop::ShowBalloon(const QString& title, const QString& text, int) {
  messages_.Show(text, title, MessageIcon::Information);
}

void ConsoleCaseDesktop::Beep() {
  std::fputc('\a', out_);
  std::fflush(out_);
}

void ConsoleCaseDesktop::OpenFile(const QString& path) {
  // A missing file gives no message; an existing one gives a warning with %file% replaced by the
  // path, matched in any case.
  if (!QFileInfo::exists(path)) return;
  messages_.Show(TextOrKey(texts_, u"Strings"_s, u"NoWindowOpenFile"_s)
                     .replace(u"%file%"_s, path, Qt::CaseInsensitive),
                 u"Quorvel"_s, MessageIcon::Warning);
}

QString ServiceBanner(const ServiceBannerFacts& facts, const TextSource& texts) {
  const auto text = [&texts](const QString& key) { return texts.text(u"Strings"_s, key); };
  const QString counted =
      facts.interfaces.isEmpty() ? text(u"NoWindowNoInterface"_s) : facts.interfaces.join(u", "_s);
  // Three texts, each followed by a line end, so the banner ends with one, which the front end
  // removes before adding priorities.
  return text(u"NoWindowCounting"_s).replace(u"%interfaces%"_s, counted, Qt::CaseInsensitive) +
         u'\n' +
         text(u"NoWindowFiles"_s)
             .replace(u"%database%"_s, facts.database, Qt::CaseInsensitive)
             .replace(u"%options%"_s, facts.options, Qt::CaseInsensitive)
             .replace(u"%errorfile%"_s, facts.errorFile, Qt::CaseInsensitive) +
         u'\n' + text(u"NoWindowEnd"_s) + u'\n';
}
