#pragma once
// The chain that turns sample counts of one input into engineering values: a digital
// sensitivity, optionally an analog transducer behind it, and the unit conversion between them.

#include <optional>
#include <stdexcept>
#include <string>

#include "app/model/brelix_channel.h"
#include "app/model/calibration_digital_input.h"
#include "app/model/calibration_transducer.h"
#include "app/model/json.h"
#include "app/model/unit_converter.h"

namespace quorvane {

class DbTransducers;

// A chain whose figure cannot be expressed as a count per unit.
class SensitivityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Sensitivity {
 public:
  CalibrationDigitalInput digitalInput;
  std::optional<CalibrationTransducer> transducer;
  std::optional<UnitConverter> converter;  // made by perpareStart, never stored

  // Counts per output unit of the whole chain. Throws UnitError when the digital unit and the
  // linked transducer's input unit are of different categories (or the input unit is unknown).
  double getPreciseDigitalSensitivity() const;
  // The linked transducer's measure unit, else the digital unit.
  std::string outputUnit() const;
  // The whole chain as one digital input (a copy of the digital input when nothing is linked).
  // Throws SensitivityError when the figure truncates to no usable count.
  CalibrationDigitalInput getAsVelumet() const;
  // An unlinked transducer describing the chain in a record: {figure, "", output unit}.
  CalibrationTransducer getAsRecordTransducer() const;
  bool isTransducerValid() const { return transducer && transducer->linked(); }
  // Prepares the converter from the digital unit to the linked transducer's input unit.
  void perpareStart();
  // A sample in counts as a value in the output unit, consistent with the stored figure: the
  // digital sensitivity, then with a linked transducer the unit conversion (when the units
  // convert) and the division by its sensitivity.
  double convert(double counts) const;
  void setAsBrelixChannel(const BrelixChannel& channel, bool conditioner);
  void updateTransducersFromDB(DbTransducers& database);
  Sensitivity makeCopy() const;
  // The text of getAsVelumet, or of the digital input when the chain has no count figure.
  std::string toString() const;
  // A whole number (within 1e-7) as an integer text, else the shortest decimal text.
  static std::string format(double x);

  // {"velumet": digital input map, "transducer": the transducer's own map {"transducer": X},
  // only when there is a transducer}
  Json toMap() const;
  // Reads that form and the older flat one, {"transducer": X}. Throws JsonError.
  void fromMap(const Json& map);
};

}  // namespace quorvane
