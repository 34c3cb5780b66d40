#pragma once
// Makes the two databases the home screen keeps for the program's life, both not yet read.

#include <memory>

#include "app/engine/record/db_record_file.h"
#include "app/engine/sensor/db_sensor_source_file.h"

namespace quorvane {

class PlatformSpecCreator {
 public:
  PlatformSpecCreator() = delete;

  static std::shared_ptr<DbRecordFile> createDbRecords() { return std::make_shared<DbRecordFile>(); }
  static std::shared_ptr<DBSensorSourceFile> createDbSensorSource() { return std::make_shared<DBSensorSourceFile>(); }
};

}  // namespace quorvane
