#include "reports/ReportBuffer.h"

ReportBuffer& ReportBuffer::Escaped(QStringView text) {
  const QByteArray utf8 = text.toUtf8();
  // The four characters are ASCII, and no byte of a multi-byte UTF-8 sequence is.
  for (const char c : utf8) {
    switch (c) {
      case '&':
        *this << "&amp;";
        break;
      case '<':
        *this << "&lt;";
        break;
      case '>':
        *this << "&gt;";
        break;
      case '"':
        *this << "&quot;";
        break;
      default:
        *this << c;
        break;
    }
  }
  return *this;
}

QByteArray ReportBuffer::Take() {
  bytes_.truncate(size_);
  size_ = 0;
  return std::move(bytes_);
}
