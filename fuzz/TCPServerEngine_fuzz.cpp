// libFuzzer target: bytes as a client sends them, cut into request lines as the
// server cuts them, each answered by the request engine.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "queryserver/TCPServerEngine.h"
#include "support/FakeQuerySource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qvtest::FakeQuerySource source;
  static qvtest::CountingFunctions functions;
  const QByteArray input =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // The first byte chooses whether the active commands are forbidden.
  const bool forbid = size > 0 && (data[0] & 1);
  qsizetype start = 0;
  while (start < input.size()) {
    qsizetype end = input.indexOf('\n', start);
    if (end < 0) end = input.size();
    const QByteArrayView line(input.constData() + start, end - start);
    const QueryReply reply = line.size() > kMaxRequestLineBytes
                                 ? QueryFailureReply()
                                 : TCPServerEngine(line, source, &functions, forbid);
    // Every answer is whole lines; an empty answer only where no record exists.
    if (!reply.text.isEmpty() && !reply.text.endsWith("\r\n")) std::abort();
    if (reply.text.isEmpty() && source.RecordCount() != 0) std::abort();
    if (reply.close) break;
    start = end + 1;
  }
  return 0;
}
