// Any records.json content reads without a crash, keeping the entries it cannot use. What was
// read writes back as a document that reads again to the very same document, so a save never
// drops or changes an entry, and the list read piece by piece is the list of the whole document.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/engine/record/db_record_file.h"
#include "app/model/json.h"
#include "fuzz/fuzz_json_input.h"
#include "fuzz/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  const std::optional<Json> input = fuzzing::jsonInput(data, size);
  if (!input) return 0;
  const Json& value = *input;
  DbRecordFile first;
  const bool read = first.readDocument(value);
  // Read as a file is, in pieces (of a size the input picks), each entry built as it is decoded:
  // the same list as from the whole document.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t pieceSize = 1 + (size ? data[size / 2] % 61 : 0);
  size_t at = 0;
  DbRecordFile streamed;
  const bool streamedRead = streamed.readDocument([&]() -> std::string_view {
    std::string_view piece = bytes.substr(std::min(at, bytes.size()), pieceSize);
    at += piece.size();
    return piece;
  });
  if (streamedRead != read || (read && streamed.document() != first.document())) {
    fuzzing::report("read %d in pieces %d\n", read, streamedRead);
    std::abort();
  }
  if (!read) return 0;
  for (const auto& record : first.records) {
    record->recordLength();
    record->rangeA = record->segments.empty() ? nullptr : record->segments.front();
    record->deleteSegment(record->rangeA);
  }
  first.queryRecordsByName("a");
  std::string text;
  try {
    text = dumpJson(first.document());
  } catch (const JsonError&) {
    return 0;  // a value the encoder refuses; the save answers that failure
  }
  DbRecordFile second;
  if (!second.readDocument(parseJson(text)) || second.records.size() != first.records.size()) {
    fuzzing::report("size %zu %zu\n%s\n", first.records.size(), second.records.size(), text.c_str());
    std::abort();
  }
  if (dumpJson(second.document()) != text) {
    fuzzing::report("%s\n%s\n", text.c_str(), dumpJson(second.document()).c_str());
    std::abort();
  }
  return 0;
}
