/*
 * Combines a digital input, given as a count per value, with an optional analog transducer into
 * one factor between sample counts and engineering units. getPreciseDigitalSensitivity computes
 * that factor, and the velumet and record forms are built from it. convert applies the same chain
 * to single samples but takes its unit conversion from the stored converter, so perpareStart must
 * run first, and again after a unit or the transducer changes.
 */
#include "app/model/sensitivity.h"

#include <cmath>

#include "app/model/number_text.h"
#include "app/model/unit_manager.h"

namespace quorvane {

// With 1000 counts at 2 V and a transducer of 0.1 V per g, the result is 0.1 / 2 * 1000 = 50
// counts per g. The digital value must be in the transducer's input unit before the division.
double Sensitivity::getPreciseDigitalSensitivity() const {
  if (!isTransducerValid()) return static_cast<double>(digitalInput.count) / digitalInput.value;
  const auto& units = UnitManager::instance();
  double v = digitalInput.value;
  const Unit* digitalUnit = units.getUnit(digitalInput.unit);
  if (digitalUnit && digitalUnit->linear()) v = units.translate(digitalInput.unit, transducer->inputUnit(), v);
  return transducer->sensitivity() / v * static_cast<double>(digitalInput.count);
}

std::string Sensitivity::outputUnit() const {
  return isTransducerValid() ? transducer->measureUnit() : digitalInput.unit;
}

CalibrationDigitalInput Sensitivity::getAsVelumet() const {
  if (!isTransducerValid()) return digitalInput;
  double figure = getPreciseDigitalSensitivity();
  auto count = countFromFigure(figure);
  if (!count) throw SensitivityError("The sensitivity " + plainNumber(figure) + " is not a usable count per unit");
  // The value is fixed at 1, so a figure of 50 becomes 50 counts at 1.0 measure unit.
  CalibrationDigitalInput velumet;
  velumet.count = *count;
  velumet.value = 1.0;
  velumet.unit = transducer->measureUnit();
  return velumet;
}

CalibrationTransducer Sensitivity::getAsRecordTransducer() const {
  CalibrationTransducer described;
  described.sens = getPreciseDigitalSensitivity();
  described.left = "";
  described.right = outputUnit();
  return described;
}

void Sensitivity::perpareStart() {
  // Dropped first, so a converter for an earlier transducer or unit cannot survive.
  converter.reset();
  if (!isTransducerValid()) return;
  // Only a linear digital unit is converted, exactly as getPreciseDigitalSensitivity does.
  const Unit* digitalUnit = UnitManager::instance().getUnit(digitalInput.unit);
  if (digitalUnit && digitalUnit->linear())
    converter = UnitConverter::byUnits(digitalInput.unit, transducer->inputUnit());
}

double Sensitivity::convert(double counts) const {
  // With 1000 counts at 2 V, a sample of 50 is 0.1 V; a transducer of 0.1 V per g then makes it 1
  // g.
  double x = counts / static_cast<double>(digitalInput.count) * digitalInput.value;
  if (!isTransducerValid()) return x;
  // A digital unit outside the table does not convert, as in the stored figure; the division
  // by the transducer's sensitivity applies either way.
  if (converter) x = converter->convert(x);
  return x / transducer->sensitivity();
}

void Sensitivity::setAsBrelixChannel(const BrelixChannel& channel, bool conditioner) {
  digitalInput.count = channel.counts;
  digitalInput.value = channel.value;
  digitalInput.unit = channel.unit;
  if (conditioner) transducer = CalibrationTransducer();
}

void Sensitivity::updateTransducersFromDB(DbTransducers& database) {
  if (transducer) transducer->updateTransducerFromDatabase(database);
}

// The converter is not copied, so the copy needs its own perpareStart before convert.
Sensitivity Sensitivity::makeCopy() const {
  Sensitivity copy;
  copy.digitalInput = digitalInput.makeCopy();
  if (transducer) copy.transducer = transducer->makeCopy();
  return copy;
}

std::string Sensitivity::toString() const {
  try {
    return getAsVelumet().toString();
  } catch (const std::runtime_error&) {
    return digitalInput.toString();
  }
}

std::string Sensitivity::format(double x) {
  if (std::isfinite(x)) {
    double whole = std::trunc(x);
    // 2.00000003 gives "2". A tiny negative number truncates to -0.0, which is replaced so that no
    // "-0" appears.
    if (std::fabs(x - whole) < 1e-7) return formatF(whole == 0 ? 0.0 : whole, 0);
  }
  return plainNumber(x);
}

Json Sensitivity::toMap() const {
  Json map = Json::object();
  map["velumet"] = digitalInput.toMap();
  if (transducer) map["transducer"] = transducer->toMap();
  return map;
}

void Sensitivity::fromMap(const Json& map) {
  if (const Json* velumet = json::optObject(map, "velumet")) digitalInput.fromMap(*velumet);
  if (const Json* entry = json::optObject(map, "transducer")) {
    if (!transducer) transducer = CalibrationTransducer();
    // Written as {"transducer": {"transducer": X}}; earlier files hold X directly under the
    // outer key. X itself (values or a list entry) never has a "transducer" key.
    if (entry->contains("transducer")) {
      // Either way the transducer receives a map that holds X under "transducer".
      transducer->fromMap(*entry);
    } else {
      transducer->fromMap(map);
    }
  }
}

}  // namespace quorvane
