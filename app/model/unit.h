#pragma once
// A unit of measure: a name within one of six categories and its conversion to and from the
// category's base unit. A ratio unit is a plain multiple of the base.

#include <string>

namespace quorvane {

class Unit {
 public:
  static Unit fromRatio(std::string name, std::string category, double ratio) {
    return Unit(std::move(name), std::move(category), ratio, true);
  }
  virtual ~Unit() = default;

  const std::string& name() const { return name_; }
  const std::string& category() const { return category_; }
  bool linear() const { return linear_; }
  // How many base units one unit is (1 for a level unit, which has no ratio).
  double ratio() const { return ratio_; }

  virtual double toBase(double x) const { return x * ratio_; }
  virtual double fromBase(double x) const { return x / ratio_; }

 protected:
  Unit(std::string name, std::string category, double ratio, bool linear)
      : name_(std::move(name)), category_(std::move(category)), ratio_(ratio), linear_(linear) {}

 private:
  std::string name_;
  std::string category_;
  double ratio_;
  bool linear_;
};

// Sound-pressure level in dB re 2e-5 Pa.
class UnitdB : public Unit {
 public:
  static constexpr double kReference = 2e-5;
  UnitdB() : Unit("dB", "pressure", 1.0, false) {}
  double toBase(double x) const override;
  double fromBase(double x) const override;
};

}  // namespace quorvane
