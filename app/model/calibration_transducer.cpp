/*
 * Reads, writes and prints a transducer that is either linked or given by its own values. The own
 * values stay in memory behind a link and count again once it is gone, but toMap writes only the
 * side in force.
 */
#include "app/model/calibration_transducer.h"

#include "app/model/db_transducers.h"
#include "app/model/sensitivity.h"

namespace quorvane {

Json CalibrationTransducer::toMap() const {
  Json inner;
  if (linked()) {
    inner = transducer->toMap();
  } else {
    inner = Json::object();
    inner["sens"] = sens;
    inner["left"] = left;
    inner["right"] = right;
  }
  Json map = Json::object();
  map["transducer"] = std::move(inner);
  return map;
}

void CalibrationTransducer::fromMap(const Json& map) {
  const Json* inner = json::optObject(map, "transducer");
  if (!inner) return;
  if (inner->contains("name")) {
    auto entry = std::make_shared<Transducer>();
    entry->fromMap(*inner);
    transducer = std::move(entry);
    return;
  }
  // The three values are read and checked before one is assigned, so a throw leaves the record
  // unchanged.
  double s = json::getDouble(*inner, "sens");
  if (s == 0) throw JsonError("\"sens\": must not be 0");
  std::string l = json::getString(*inner, "left");
  std::string r = json::getString(*inner, "right");
  sens = s, left = std::move(l), right = std::move(r);
}

std::string CalibrationTransducer::unit() const {
  if (inputUnit().empty()) return measureUnit();
  return inputUnit() + "/" + measureUnit();
}

std::string CalibrationTransducer::toString() const {
  return Sensitivity::format(sensitivity()) + " " + inputUnit() + "/" + measureUnit();
}

void CalibrationTransducer::updateTransducerFromDatabase(DbTransducers& database) {
  if (!linked()) return;
  // Replaces the pointer rather than the entry, so copies of this record keep their old link.
  transducer = database.find(transducer->id);
}

}  // namespace quorvane
