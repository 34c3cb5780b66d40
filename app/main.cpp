#include <QApplication>

#include <cstdio>
#include <string>

#include "app/platform/qt_scheduler.h"
#include "app/ui/shell/main_window.h"
#include "host/program/plugin_host.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvane"));

  quorvane::QtScheduler scheduler;
  // Declared after the scheduler: the plug-ins stop their threads before the scheduler goes.
  host::PluginHost pluginHost([&scheduler](std::function<void()> task) { scheduler.post(std::move(task)); });
  std::string error;
  if (!pluginHost.registerPluginLibrary("BrelixPluginCApiRegisterWithRegistrar", &error)) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
  }

  quorvane::MainWindow window(scheduler);
  window.show();
  int rc = app.exec();
  pluginHost.shutdown();
  return rc;
}
