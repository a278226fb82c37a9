#!/usr/bin/env bash
# A program's Windows manifest is well-formed XML and asks for what the
# program needs: the asInvoker level, Windows 7 to 11 as known systems,
# long paths, and for the window (--window) version 6 of the common controls
# and DPI awareness per monitor (v2, else v1; system-aware before Windows
# 8.1), each in the namespace Windows reads it from.
#   manifest_test.sh MANIFEST [--window]
set -euo pipefail
manifest=$1
xmllint --noout "$manifest"
q() { xmllint --xpath "$1" "$manifest"; }
fail() { echo "$manifest: $*"; exit 1; }
controls=$(q "string(//*[local-name()='dependentAssembly']/*[local-name()='assemblyIdentity']/@name)")
setting() { q "string(//*[local-name()='windowsSettings']/*[local-name()='$1' and namespace-uri()='http://schemas.microsoft.com/SMI/$2/WindowsSettings'])"; }
dpi_aware=$(setting dpiAware 2005) dpi_awareness=$(setting dpiAwareness 2016)
if [[ ${2:-} == --window ]]; then
  [[ $controls == "Microsoft.Windows.Common-Controls" ]] || fail "no common controls dependency"
  [[ $(q "string(//*[local-name()='dependentAssembly']/*[local-name()='assemblyIdentity']/@version)") == \
     "6.0.0.0" ]] || fail "common controls not version 6"
  [[ $dpi_aware == "true/pm" ]] || fail "dpiAware is '$dpi_aware', not true/pm"
  [[ $dpi_awareness == "PerMonitorV2, PerMonitor" ]] || fail "dpiAwareness is '$dpi_awareness'"
else
  [[ -z $controls ]] || fail "a console program asks for $controls"
  [[ -z $dpi_aware$dpi_awareness ]] || fail "a console program declares DPI awareness"
fi
[[ $(q "string(//*[local-name()='requestedExecutionLevel']/@level)") == "asInvoker" ]] ||
  fail "execution level is not asInvoker"
systems=$(q "//*[local-name()='supportedOS']/@Id" | tr -d ' ' | sort | tr '\n' ' ')
[[ $systems == 'Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}" Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}" Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" ' ]] ||
  fail "supported systems are not Windows 7 to 11: $systems"
[[ $(q "string(//*[local-name()='longPathAware'])") == "true" ]] || fail "not long-path aware"
echo "$manifest: well-formed, asInvoker, Windows 7 to 11, long paths${2:+, common controls 6.0.0.0, DPI aware per monitor}"
