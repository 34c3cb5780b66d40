// Any transducers.json content, read by the transducer list itself: all or nothing. A list that
// is taken has a next id past every stored one and, unless an entry cannot be stored (then the
// save says why and writes nothing), saves to a file that reads back to the very same file. A
// refused file leaves the list empty and is kept aside as it is read, byte for byte.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "app/model/db_transducers.h"
#include "app/model/preference.h"
#include "fuzz/fuzz_file_input.h"
#include "fuzz/fuzz_quiet.h"

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  namespace fs = std::filesystem;
  const fs::path& folder = fuzzing::ownFolder(true);
  static const std::string path = Preference::getTransducerListFile();
  const std::string input(reinterpret_cast<const char*>(data), size);
  // What the last input left aside goes, so every input starts from the file alone.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path() != path) fs::remove_all(entry.path(), ec);
  }
  if (!fuzzing::writeInput(path, data, size)) std::abort();

  std::string saved;
  {
    DbTransducers first;  // the only holder: a list of its own, dropped with it
    if (!first.loadFromFile(path)) {
      if (!first.queryAll().empty()) std::abort();  // nothing half taken
      if (fs::exists(path)) {
        fuzzing::report("a refused file was not kept aside\n");
        std::abort();
      }
      int aside = 0;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        ++aside;
        if (contents(entry.path().string()) != input) {
          fuzzing::report("%s does not hold the refused file\n", entry.path().c_str());
          std::abort();
        }
      }
      if (aside != 1) {
        fuzzing::report("%d files kept aside\n", aside);
        std::abort();
      }
      return 0;
    }
    const int64_t next = first.nextId();
    for (const auto& entry : first.queryAll()) {
      if (entry->id >= next && entry->id != std::numeric_limits<int64_t>::max()) {
        fuzzing::report("entry id %lld not below the next id %lld\n", static_cast<long long>(entry->id),
                        static_cast<long long>(next));
        std::abort();
      }
      entry->name();
      entry->label();
      entry->measureType();
      entry->storeError();
    }
    const FileWriteResult written = first.saveToFile(path);
    if (!written) {
      if (contents(path) != input) std::abort();  // a refused save writes nothing
      return 0;
    }
    saved = contents(path);
  }
  DbTransducers second;
  if (!second.loadFromFile(path) || !second.saveToFile(path) || contents(path) != saved) {
    fuzzing::report("saved\n%s\nsaved again\n%s\n", saved.c_str(), contents(path).c_str());
    std::abort();
  }
  return 0;
}
