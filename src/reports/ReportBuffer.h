#pragma once

#include <QByteArray>
#include <QStringView>
#include <algorithm>
#include <cstring>
#include <string_view>

// A report document growing as UTF-8 text in one buffer. Lines end with CR LF.
class ReportBuffer {
 public:
  void Reserve(qsizetype bytes) {
    if (bytes > bytes_.size()) bytes_.resize(bytes);
  }

  // Room for `count` more bytes, to be written by the caller.
  char* Extend(qsizetype count) {
    if (size_ + count > bytes_.size()) bytes_.resize(std::max(size_ + count, 2 * bytes_.size()));
    char* at = bytes_.data() + size_;
    size_ += count;
    return at;
  }
  void Append(const char* data, qsizetype count) {
    if (count > 0) std::memcpy(Extend(count), data, size_t(count));
  }

  // Text that is already UTF-8 (the documents' own markup).
  ReportBuffer& operator<<(std::string_view utf8) {
    Append(utf8.data(), qsizetype(utf8.size()));
    return *this;
  }
  ReportBuffer& operator<<(const char* utf8) { return *this << std::string_view(utf8); }
  ReportBuffer& operator<<(const QByteArray& utf8) {
    Append(utf8.constData(), utf8.size());
    return *this;
  }
  ReportBuffer& operator<<(char c) {
    *Extend(1) = c;
    return *this;
  }
  // Text written as it stands.
  ReportBuffer& Text(QStringView text) { return *this << text.toUtf8(); }
  // Text with &, <, > and " written as entities, so it can never be read as markup.
  ReportBuffer& Escaped(QStringView text);
  // Ends the current line.
  ReportBuffer& EndLine() { return *this << "\r\n"; }
  // One whole line.
  ReportBuffer& Line(std::string_view utf8) { return *this << utf8 << "\r\n"; }

  // The document; the buffer is empty afterwards.
  QByteArray Take();

 private:
  QByteArray bytes_;    // its size is the capacity in use
  qsizetype size_ = 0;  // bytes written
};
