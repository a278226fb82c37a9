#!/usr/bin/env bash
# The Windows manifest is well-formed XML and asks for what the program
# needs: version 6 of the common controls and the asInvoker level.
set -euo pipefail
manifest=$1
xmllint --noout "$manifest"
q() { xmllint --xpath "$1" "$manifest"; }
[[ $(q "string(//*[local-name()='dependentAssembly']/*[local-name()='assemblyIdentity']/@name)") == \
   "Microsoft.Windows.Common-Controls" ]] || { echo "no common controls dependency"; exit 1; }
[[ $(q "string(//*[local-name()='dependentAssembly']/*[local-name()='assemblyIdentity']/@version)") == \
   "6.0.0.0" ]] || { echo "common controls not version 6"; exit 1; }
[[ $(q "string(//*[local-name()='requestedExecutionLevel']/@level)") == "asInvoker" ]] ||
  { echo "execution level is not asInvoker"; exit 1; }
echo "manifest: well-formed, common controls 6.0.0.0, asInvoker"
