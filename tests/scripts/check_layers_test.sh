#!/usr/bin/env bash
# The layer check against small planted trees: each wrong-way include or link, and each use of a
# library's internals, fails it and names the file and line, each allowed direction passes, alone
# and all together. Usage: check_layers_test.sh <path of check-layers>
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# file | line written into it | expected outcome
cases=(
  'app/model/unit.cpp|#include <QString>|fail'
  'app/model/unit.h|  #  include <QtCore/QObject>|fail'
  'app/model/unit.cpp|#include <qglobal.h>|fail'
  'app/model/unit.cpp|#include "app/ui/shell/page_home.h"|fail'
  'app/engine/record/recorder.cpp|#include <QFile>|fail'
  'app/engine/sensor/manager.h|#include "app/ui/measure/graph.h"|fail'
  'native/dsp/window.cpp|#include "app/model/unit.h"|fail'
  'native/plugin/core/plugin.cpp|#include "app/engine/analysis/profile.h"|fail'
  'app/chart/axis.cpp|#include "app/model/axis_setting.h"|fail'
  'host/codec.cpp|#include "app/model/json.h"|fail'
  'host/program/plugin_host.cpp|#include "native/include/brelix_plugin.h"|fail'
  'app/platform/qt_scheduler.cpp|#include "app/ui/shell/kit/theme.h"|fail'
  'app/l10n/ui_text.h|#include "app/ui/shell/kit/page.h"|fail'
  'app/chart/line_chart_widget.cpp|#include "app/ui/measure/widget_fft_graph.h"|fail'
  'app/ui/shell/kit/page.cpp|#include "app/ui/measure/widget_values.h"|fail'
  'app/ui/shell/kit/page.cpp|#include "app/ui/calibration/calibration_texts.h"|fail'
  'app/ui/shell/kit/dialogs.h|  #  include "app/ui/manage/page_options.h"|fail'
  'app/ui/shell/kit/navigator.cpp|#include "app/ui/shell/page_routes.h"|fail'
  'app/ui/measure/page_measure.h|#include "app/ui/manage/page_options.h"|fail'
  'app/ui/measure/page_measure.cpp|#include "app/ui/calibration/page_calibration.h"|fail'
  'app/ui/measure/page_vibration.cpp|#include "app/ui/shell/page_home.h"|fail'
  'app/ui/calibration/page_calibration.cpp|#include "app/ui/manage/page_sensor.h"|fail'
  'app/ui/calibration/page_calibration.cpp|#include "app/ui/shell/widget_sensor_link.h"|fail'
  'app/ui/manage/page_records.cpp|#include "app/ui/shell/page_routes.h"|fail'
  'app/ui/shell/kit/CMakeLists.txt|quorvane_module(app_ui_kit DEPS app_ui_shell Qt6::Widgets)|fail'
  'app/ui/measure/CMakeLists.txt|quorvane_module(app_ui_measure DEPS app_ui_kit app_ui_manage)|fail'
  'app/ui/calibration/CMakeLists.txt|  PRIVATE_DEPS app_ui_manage|fail'
  'app/ui/manage/CMakeLists.txt|quorvane_module(app_ui_manage DEPS app_ui_shell)|fail'
  'app/engine/export/digits.cpp|  const auto d = fmt::detail::dragonbox::to_decimal(x);|fail'
  'app/model/json.cpp|bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e);|fail'
  'native/dsp/fft.cpp|using Twiddles = pocket::internal::table;|fail'
  'app/model/unit.cpp|#include <queue>|pass'
  'app/engine/export/digits.cpp|  const auto d = jkj::dragonbox::to_decimal(x, jkj::dragonbox::policy::sign::ignore);|pass'
  'app/engine/export/digits.cpp|// not fmt::detail::dragonbox, which a new version may change|pass'
  'app/model/json.cpp|bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e);|pass'
  'app/model/unit.cpp|// #include <QString> is not allowed here|pass'
  'app/model/unit.cpp|#include "host/utf8.h"|pass'
  'app/engine/record/recorder.cpp|#include "app/model/unit.h"|pass'
  'app/ui/measure/graph.cpp|#include <QWidget>|pass'
  'app/ui/measure/graph.cpp|#include "app/model/unit.h"|pass'
  'app/chart/axis.cpp|#include <QPainter>|pass'
  'app/platform/qt_scheduler.cpp|#include "app/model/scheduler.h"|pass'
  'native/plugin/core/plugin.cpp|#include "host/plugin_registrar.h"|pass'
  'tests/native/plugin/client.h|#include "app/model/scheduler.h"|pass'
  'app/ui/shell/kit/page.cpp|#include "app/ui/shell/kit/theme.h"|pass'
  'app/ui/shell/kit/page.cpp|#include "app/l10n/ui_text.h"|pass'
  'app/ui/measure/page_measure.h|#include "app/ui/shell/kit/page.h"|pass'
  'app/ui/measure/page_measure.h|// #include "app/ui/manage/page_options.h" would invert the order|pass'
  'app/ui/calibration/page_calibration.cpp|#include "app/ui/measure/widget_fft_graph.h"|pass'
  'app/ui/manage/page_sensor.cpp|#include "app/ui/calibration/page_calibration_result.h"|pass'
  'app/ui/manage/page_record.cpp|#include "app/ui/measure/widget_wave_overview.h"|pass'
  'app/ui/shell/page_routes.cpp|#include "app/ui/manage/page_options.h"|pass'
  'app/ui/shell/page_home.cpp|#include "app/ui/shell/widget_sensor_link.h"|pass'
  'app/main.cpp|#include "app/ui/shell/main_window.h"|pass'
  'app/ui/shell/kit/CMakeLists.txt|quorvane_module(app_ui_kit DEPS app_model app_l10n Qt6::Widgets)|pass'
  'app/ui/calibration/CMakeLists.txt|quorvane_module(app_ui_calibration DEPS app_ui_measure app_ui_kit)|pass'
  'app/ui/measure/CMakeLists.txt|# Options are made by app_ui_manage through the factories of app_ui_shell.|pass'
  'app/ui/shell/CMakeLists.txt|quorvane_module(app_ui_shell DEPS app_ui_manage app_ui_calibration app_ui_kit)|pass'
)

n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  n=$((n + 1))
  tree="$work/$n"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#pragma once\n%s\n' "$line" >"$tree/$file"
  output=$("$check" "$tree" 2>&1)
  code=$?
  if [ "$expected" = fail ]; then
    if [ "$code" -eq 0 ] || ! grep -qF "$file:2:" <<<"$output"; then
      echo "FAIL: '$line' in $file was not reported (exit $code): $output"
      failures=$((failures + 1))
    fi
  elif [ "$code" -ne 0 ]; then
    echo "FAIL: '$line' in $file was refused: $output"
    failures=$((failures + 1))
  fi
done

# Every allowed direction together is a clean tree.
tree="$work/clean"
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  [ "$expected" = pass ] || continue
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >>"$tree/$file"
done
if ! output=$("$check" "$tree" 2>&1); then
  echo "FAIL: the clean tree was refused: $output"
  failures=$((failures + 1))
fi

# One wrong include among clean files still fails the whole tree.
tree="$work/mixed"
mkdir -p "$tree/app/model" "$tree/native/dsp"
echo '#include <vector>' >"$tree/app/model/a.cpp"
echo '#include "app/model/a.h"' >"$tree/native/dsp/b.cpp"
if "$check" "$tree" >/dev/null 2>&1; then
  echo "FAIL: a tree with one wrong-way include passed"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "all layer cases behave"
exit $((failures > 0))
