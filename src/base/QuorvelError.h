#pragma once

#include <QString>
#include <stdexcept>

// Base of the program's own errors: the message as the user or the error file
// gets it, what() the same text in UTF-8.
class QuorvelError : public std::runtime_error {
 public:
  explicit QuorvelError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// The text of any exception: ours as it stands, others' what() read as UTF-8.
inline QString MessageOf(const std::exception& e) {
  if (const auto* own = dynamic_cast<const QuorvelError*>(&e)) return own->message();
  return QString::fromUtf8(e.what());
}
