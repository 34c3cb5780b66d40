#pragma once
#include <string>

namespace quorvane {

// A short description of the host for the debug screen.
struct DeviceInfo {
  std::string name;
  std::string description;
  std::string user;  // shown as "User/Phone"
  std::string manu;
  std::string model;
  std::string product;
  std::string hardware;
  std::string os;
  std::string osVersion;
  std::string deviceId;

  std::string toString() const {
    return "Name: " + name + "\nManu:" + manu + "\nModel: " + model + "\nProduct: " + product +
           "\nHardware: " + hardware + "\nOS: " + os + "\nOSVersion: " + osVersion + "\nUser/Phone: " + user +
           "\nDeviceId: " + deviceId + "\nDescription: " + description + "\n";
  }
};

}  // namespace quorvane
