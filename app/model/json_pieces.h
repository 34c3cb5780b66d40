#pragma once
// Decoding a JSON text as it is read, piece by piece, with the elements of one long list taken
// one at a time instead of held in the document.

#include <functional>
#include <string>
#include <string_view>

#include "app/model/json.h"

namespace quorvane {

// The next piece of a text; an empty piece ends it.
using JsonPieces = std::function<std::string_view()>;

// Takes the elements of one list as they are decoded, so a long list is never held whole.
struct JsonListReader {
  std::string key;              // the list under this key of the top-level object
  std::function<void()> begin;  // such a list begins; a repeated key's list replaces the earlier
  std::function<void(Json&& element)> element;
};

// Decodes a text given piece by piece by the rules of parseJson. Each element of the reader's
// list goes to the reader once it is whole and is not kept: in the answer that list is empty.
// When the decoding fails, the elements handed over so far belong to nothing.
Json parseJson(const JsonPieces& pieces, const JsonListReader* list = nullptr);

}  // namespace quorvane
