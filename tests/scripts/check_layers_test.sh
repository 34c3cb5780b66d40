#!/usr/bin/env bash
# The layer check against small planted trees: each wrong-way include fails it and names the
# file, each allowed direction passes. Usage: check_layers_test.sh <path of check-layers>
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
  'app/model/unit.cpp|#include <queue>|pass'
  'app/model/unit.cpp|// #include <QString> is not allowed here|pass'
  'app/model/unit.cpp|#include "host/utf8.h"|pass'
  'app/engine/record/recorder.cpp|#include "app/model/unit.h"|pass'
  'app/ui/measure/graph.cpp|#include <QWidget>|pass'
  'app/ui/measure/graph.cpp|#include "app/model/unit.h"|pass'
  'app/chart/axis.cpp|#include <QPainter>|pass'
  'app/platform/qt_scheduler.cpp|#include "app/model/scheduler.h"|pass'
  'native/plugin/core/plugin.cpp|#include "host/plugin_registrar.h"|pass'
  'tests/native/plugin/client.h|#include "app/model/scheduler.h"|pass'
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
