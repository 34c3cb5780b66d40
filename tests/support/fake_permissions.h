#pragma once
// Permissions as a test sets them: each has a status and the answer a request gets; requests
// are counted.

#include <map>

#include "app/model/platform_services.h"

namespace quorvane::testing {

class FakePermissions : public PermissionService {
 public:
  struct Entry {
    PermissionStatus status = PermissionStatus::granted;
    PermissionStatus answer = PermissionStatus::granted;  // what a request yields (and keeps)
    int requests = 0;
  };

  PermissionStatus status(Permission p) override { return entries[p].status; }
  PermissionStatus request(Permission p) override {
    Entry& e = entries[p];
    ++e.requests;
    e.status = e.answer;
    return e.answer;
  }
  // Every permission not yet asked for, refused when asked.
  void refuseAll() {
    for (Permission p : {Permission::microphone, Permission::storage}) {
      entries[p].status = PermissionStatus::denied;
      entries[p].answer = PermissionStatus::denied;
    }
  }

  std::map<Permission, Entry> entries;
};

}  // namespace quorvane::testing
