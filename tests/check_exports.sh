#!/usr/bin/env bash
# Checks that a unit defines exactly the 44 fmi2 functions for other libraries,
# each carrying the symbol version named after the model identifier.
set -euo pipefail
lib="$1"; id="$2"
expected=(fmi2GetTypesPlatform fmi2GetVersion fmi2SetDebugLogging fmi2Instantiate
  fmi2FreeInstance fmi2SetupExperiment fmi2EnterInitializationMode
  fmi2ExitInitializationMode fmi2Terminate fmi2Reset fmi2GetReal fmi2GetInteger
  fmi2GetBoolean fmi2GetString fmi2SetReal fmi2SetInteger fmi2SetBoolean
  fmi2SetString fmi2GetFMUstate fmi2SetFMUstate fmi2FreeFMUstate
  fmi2SerializedFMUstateSize fmi2SerializeFMUstate fmi2DeSerializeFMUstate
  fmi2GetDirectionalDerivative fmi2EnterEventMode fmi2NewDiscreteStates
  fmi2EnterContinuousTimeMode fmi2CompletedIntegratorStep fmi2SetTime
  fmi2SetContinuousStates fmi2GetDerivatives fmi2GetEventIndicators
  fmi2GetContinuousStates fmi2GetNominalsOfContinuousStates
  fmi2SetRealInputDerivatives fmi2GetRealOutputDerivatives fmi2DoStep
  fmi2CancelStep fmi2GetStatus fmi2GetRealStatus fmi2GetIntegerStatus
  fmi2GetBooleanStatus fmi2GetStringStatus)

# Defined dynamic symbols other than the version definition itself.
actual=$(nm -D --defined-only --with-symbol-versions "$lib" | awk '{print $3}' | grep -v "^${id}\$" | sort)
want=$(for s in "${expected[@]}"; do echo "${s}@@${id}"; done | sort)
if [ "$actual" != "$want" ]; then
    echo "exports of $lib differ from the 44 fmi2 functions versioned ${id}:"
    diff <(echo "$want") <(echo "$actual") || true
    exit 1
fi
echo "$lib: 44 exports, version ${id}"
