/*
 * Turns the JSON text of a simulated setup into a checked SimConfig, or into one message saying
 * which key is wrong. parseSimConfig parses the text and hands the root to config, which works
 * down through device, signal and failures; these fetch values through small typed readers that
 * supply a fallback for an absent key. A broken rule throws ConfigError, which unwinds to
 * parseSimConfig, so the caller gets a complete setup or none.
 */
#include "native/platform/sim/sim_config.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace brelix::platform::sim {
namespace {

using Json = nlohmann::json;

// Read in both directions, by simStepFromName and simStepName. A new step needs a row here and a
// larger count; a count above the number of rows would leave entries with a null name.
constexpr std::array<std::pair<SimStep, const char*>, 14> kStepNames{{
    {SimStep::enumerate, "enumerate"},
    {SimStep::usbEnumerate, "usbEnumerate"},
    {SimStep::watcherOpen, "watcherOpen"},
    {SimStep::create, "create"},
    {SimStep::caps, "caps"},
    {SimStep::buffer, "buffer"},
    {SimStep::queryBuffer, "queryBuffer"},
    {SimStep::queryNotify, "queryNotify"},
    {SimStep::getFormat, "getFormat"},
    {SimStep::createEvent, "createEvent"},
    {SimStep::setPositions, "setPositions"},
    {SimStep::start, "start"},
    {SimStep::lock, "lock"},
    {SimStep::wait, "wait"},
}};

constexpr double kMaxToneFrequency = 1e6;  // Hz
constexpr double kMaxLevel = 1e9;          // counts; samples clip at 24 bits anyway
constexpr double kMaxPhase = 1e6;          // degrees
constexpr double kMaxScriptTime = 1e9;     // simulated seconds, about 31 years

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Never returns, so callers can use the value right after their check. The path comes first, as in
// "devices[0].channels: must be at most 64".
[[noreturn]] void fail(const std::string& where, const std::string& what) { throw ConfigError(where + ": " + what); }

// Gives null both for an absent key and for one set to JSON null, so writing null in a setup
// selects the fallback. The pointer refers into object and must not outlive it.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string text(const Json& object, const char* key, const std::string& where, std::string fallback = {}) {
  const Json* v = member(object, key);
  if (!v) return fallback;
  if (!v->is_string()) fail(where + "." + key, "must be a text");
  return v->get<std::string>();
}

bool flag(const Json& object, const char* key, const std::string& where, bool fallback) {
  const Json* v = member(object, key);
  if (!v) return fallback;
  if (!v->is_boolean()) fail(where + "." + key, "must be true or false");
  return v->get<bool>();
}

double number(const Json& object, const char* key, const std::string& where, double fallback) {
  const Json* v = member(object, key);
  if (!v) return fallback;
  if (!v->is_number()) fail(where + "." + key, "must be a number");
  double d = v->get<double>();
  if (!std::isfinite(d)) fail(where + "." + key, "must be finite");
  return d;
}

uint64_t unsignedNumber(const Json& object, const char* key, const std::string& where, uint64_t fallback,
                        uint64_t max) {
  const Json* v = member(object, key);
  if (!v) return fallback;
  // The parser stores a literal without a minus sign as unsigned, so the sign test concerns signed
  // values only. A literal such as 1.0 is stored as floating point and is refused, although its
  // value is whole.
  if (!v->is_number_integer() || (v->is_number_integer() && !v->is_number_unsigned() && v->get<int64_t>() < 0)) {
    fail(where + "." + key, "must be a whole number of at least 0");
  }
  uint64_t n = v->get<uint64_t>();
  if (n > max) fail(where + "." + key, "must be at most " + std::to_string(max));
  return n;
}

ResultCode resultCode(const Json& v, const std::string& where) {
  uint64_t code = 0;
  if (v.is_number_unsigned()) {
    code = v.get<uint64_t>();
  } else if (v.is_string()) {
    const std::string s = v.get<std::string>();
    size_t used = 0;
    try {
      // Base 0 lets the text choose its notation: "0x80000001" and "2147483649" give the same
      // code.
      code = std::stoull(s, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    // used counts the characters stoull consumed, so trailing text is refused: "0x8zz" stops after
    // 3 of 5. Text that is no number, or one too large, arrives here with 0 from the catch.
    if (used == 0 || used != s.size()) fail(where, "must be a result code such as \"0x80000001\"");
  } else {
    fail(where, "must be a result code such as \"0x80000001\"");
  }
  // The range is tested before the cast to ResultCode, so a number wider than 32 bits is refused
  // rather than narrowed into one that looks valid.
  if (code == 0 || code > 0xFFFFFFFFull || succeeded(static_cast<ResultCode>(code))) {
    fail(where, "must be a failure code (0x80000000 to 0xFFFFFFFF)");
  }
  return static_cast<ResultCode>(code);
}

std::map<SimStep, ResultCode> failures(const Json& object, const std::string& where) {
  std::map<SimStep, ResultCode> out;
  const Json* f = member(object, "failures");
  if (!f) return out;
  if (!f->is_object()) fail(where + ".failures", "must be an object");
  for (auto it = f->begin(); it != f->end(); ++it) {
    auto step = simStepFromName(it.key());
    if (!step) fail(where + ".failures", "unknown step \"" + it.key() + "\"");
    out[*step] = resultCode(it.value(), where + ".failures." + it.key());
  }
  return out;
}

SimSignal signal(const Json& j, const std::string& where) {
  if (!j.is_object()) fail(where, "must be an object");
  SimSignal s;
  if (const Json* tones = member(j, "tones")) {
    if (!tones->is_array()) fail(where + ".tones", "must be a list");
    for (size_t i = 0; i < tones->size(); ++i) {
      const Json& t = (*tones)[i];
      std::string w = where + ".tones[" + std::to_string(i) + "]";
      if (!t.is_object()) fail(w, "must be an object");
      SimTone tone;
      tone.frequency = number(t, "frequency", w, 0);
      tone.amplitude = number(t, "amplitude", w, 0);
      tone.phase = number(t, "phase", w, 0);
      // Beyond these the sine's argument or the sum of the tones is no longer a finite number.
      if (tone.frequency < 0 || tone.frequency > kMaxToneFrequency) {
        fail(w + ".frequency", "must be from 0 to " + std::to_string(static_cast<int64_t>(kMaxToneFrequency)));
      }
      if (std::fabs(tone.amplitude) > kMaxLevel) {
        fail(w + ".amplitude", "must be from -1e9 to 1e9");
      }
      if (std::fabs(tone.phase) > kMaxPhase) fail(w + ".phase", "must be from -1e6 to 1e6");
      s.tones.push_back(tone);
    }
  }
  s.noise = number(j, "noise", where, 0);
  if (s.noise < 0 || s.noise > kMaxLevel) fail(where + ".noise", "must be from 0 to 1e9");
  s.seed = unsignedNumber(j, "seed", where, 1, UINT64_MAX);
  return s;
}

SimDeviceConfig device(const Json& j, const std::string& where, size_t index) {
  if (!j.is_object()) fail(where, "must be an object");
  SimDeviceConfig d;
  d.name = text(j, "name", where);
  d.id = text(j, "id", where);
  // Scripts and setPresent look devices up by key, so it falls back to the id and then to the
  // name: id "m1" with name "Mic" gives "m1".
  d.key = text(j, "key", where, d.id.empty() ? d.name : d.id);
  // defaultEntry takes precedence: a guid given beside it is neither used nor checked. SimPlatform
  // can then open the device only through a null identifier.
  if (flag(j, "defaultEntry", where, false)) {
    d.guid.reset();
  } else if (const Json* g = member(j, "guid")) {
    if (!g->is_string()) fail(where + ".guid", "must be a text");
    d.guid = parseDeviceGuid(g->get<std::string>());
    if (!d.guid) fail(where + ".guid", "must read like 6b29fc40-ca47-1067-b31d-00dd010662da");
  } else {
    // A stable identifier per position, so a setup needs no identifiers of its own.
    DeviceGuid made;
    // The index goes into data1 and again into data4: index 2 gives 0x51D00002 here and seven zero
    // bytes followed by 2 there.
    made.data1 = 0x51D00000u + static_cast<uint32_t>(index);
    made.data2 = 0x5153;
    made.data3 = 0x4D00;
    // Highest byte first. Widening to 64 bits keeps the first shift, by 56, defined where size_t
    // has only 32 bits.
    for (int i = 0; i < 8; ++i) made.data4[i] = static_cast<uint8_t>((uint64_t{index} >> (8 * (7 - i))) & 0xFF);
    d.guid = made;
  }
  d.isDefault = flag(j, "default", where, false);
  d.utf16 = flag(j, "utf16", where, false);
  // The limit of 64 also makes the narrowing to 32 bits lossless.
  d.channels = static_cast<uint32_t>(unsignedNumber(j, "channels", where, 1, 64));
  d.usbId = text(j, "usbId", where);
  d.present = flag(j, "present", where, true);
  d.withholdStopEvent = flag(j, "withholdStopEvent", where, false);
  if (const Json* sigs = member(j, "signals")) {
    if (!sigs->is_array()) fail(where + ".signals", "must be a list");
    for (size_t i = 0; i < sigs->size(); ++i)
      d.signals.push_back(signal((*sigs)[i], where + ".signals[" + std::to_string(i) + "]"));
  }
  d.failures = failures(j, where);
  return d;
}

// Reads devices and usbDevices before the script, because each script entry must name a key
// already collected from them.
SimConfig config(const Json& root) {
  if (!root.is_object()) fail("setup", "must be a JSON object");
  SimConfig c;
  std::string pacing = text(root, "pacing", "setup", "realtime");
  if (pacing == "realtime") {
    c.pacing = SimPacing::realtime;
  } else if (pacing == "lockstep") {
    c.pacing = SimPacing::lockstep;
  } else if (pacing == "manual") {
    c.pacing = SimPacing::manual;
  } else {
    fail("pacing", "must be \"realtime\", \"lockstep\" or \"manual\"");
  }
  c.speed = number(root, "speed", "setup", 1);
  // SimPlatform divides the script's times by speed, so zero must not get through.
  if (!(c.speed > 0) || c.speed > 1000) fail("speed", "must be above 0 and at most 1000");
  c.failures = failures(root, "setup");
  if (const Json* devs = member(root, "devices")) {
    if (!devs->is_array()) fail("devices", "must be a list");
    for (size_t i = 0; i < devs->size(); ++i)
      c.devices.push_back(device((*devs)[i], "devices[" + std::to_string(i) + "]", i));
  }
  if (const Json* usb = member(root, "usbDevices")) {
    if (!usb->is_array()) fail("usbDevices", "must be a list");
    for (size_t i = 0; i < usb->size(); ++i) {
      const Json& u = (*usb)[i];
      std::string w = "usbDevices[" + std::to_string(i) + "]";
      if (!u.is_object()) fail(w, "must be an object");
      SimUsbDeviceConfig d;
      d.instanceId = text(u, "instanceId", w);
      if (d.instanceId.empty()) fail(w + ".instanceId", "must not be empty");
      d.key = text(u, "key", w, d.instanceId);
      d.present = flag(u, "present", w, true);
      c.usbDevices.push_back(d);
    }
  }
  if (const Json* script = member(root, "script")) {
    if (!script->is_array()) fail("script", "must be a list");
    for (size_t i = 0; i < script->size(); ++i) {
      const Json& s = (*script)[i];
      std::string w = "script[" + std::to_string(i) + "]";
      if (!s.is_object()) fail(w, "must be an object");
      SimScriptEntry e;
      e.at = number(s, "at", w, 0);
      if (e.at < 0 || e.at > kMaxScriptTime) fail(w + ".at", "must be from 0 to 1e9 seconds");
      std::string plug = text(s, "plug", w), unplug = text(s, "unplug", w);
      // An empty text counts as absent, so one comparison catches both wrong cases: neither given
      // (true, true) and both given (false, false).
      if (plug.empty() == unplug.empty()) fail(w, "needs exactly one of \"plug\" and \"unplug\"");
      e.plug = !plug.empty();
      e.key = e.plug ? plug : unplug;
      bool known = false;
      for (const auto& d : c.devices) known = known || d.key == e.key;
      for (const auto& u : c.usbDevices) known = known || u.key == e.key;
      if (!known) fail(w, "names no device \"" + e.key + "\"");
      c.script.push_back(e);
    }
  }
  return c;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<SimStep> simStepFromName(std::string_view name) {
  for (const auto& [step, n] : kStepNames) {
    if (name == n) return step;
  }
  return std::nullopt;
}

const char* simStepName(SimStep step) {
  for (const auto& [s, n] : kStepNames) {
    if (s == step) return n;
  }
  return "?";
}

std::optional<DeviceGuid> parseDeviceGuid(std::string_view t) {
  // 38 characters are the 36 of the plain form plus two braces. The next test checks the length
  // before it indexes the hyphens.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
  std::array<uint8_t, 16> bytes{};
  size_t n = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    // Two digits make one byte: "6b" gives 6 * 16 + 11 = 107. The groups hold 8, 4, 4, 4 and 12
    // digits, all even, so a pair never straddles a valid hyphen, and the 32 digits fill the 16
    // bytes exactly.
    int hi = hexDigit(t[i]), lo = i + 1 < t.size() ? hexDigit(t[i + 1]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    ++i;
  }
  DeviceGuid g;
  // The text gives these fields highest byte first, so shifts build them whatever the machine's
  // byte order: 6b29fc40 becomes 0x6B29FC40. The last 8 bytes are copied in text order.
  g.data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

// Only rule violations and the JSON library's exceptions become a message; others, such as
// std::bad_alloc, pass through to the caller. error may be null and is left alone on success.
std::optional<SimConfig> parseSimConfig(std::string_view json, std::string* error) {
  try {
    Json root = Json::parse(json.begin(), json.end());
    return config(root);
  } catch (const ConfigError& e) {
    if (error) *error = e.what();
  } catch (const Json::exception& e) {
    if (error) *error = std::string("not valid JSON: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace brelix::platform::sim
