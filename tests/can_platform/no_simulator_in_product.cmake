# Run as: cmake -DPRODUCT=<tarvel library> -DVARIANT=<test variant library> -P no_simulator_in_product.cmake
# The simulated vendor libraries name the variable TARVEL_SIM_CAN_HUB, which
# nothing else in this tree does: a library that carries them shows the text.
# The product library must not; the test variant, when it carries them, must
# (else the check would prove nothing).
set(_marker "TARVEL_SIM_CAN_HUB")
file(STRINGS "${PRODUCT}" _hits REGEX "${_marker}")
if(_hits)
  message(FATAL_ERROR "the product library ${PRODUCT} carries simulator code: ${_hits}")
endif()
if(VARIANT)
  file(STRINGS "${VARIANT}" _hits REGEX "${_marker}")
  if(NOT _hits)
    message(FATAL_ERROR "the test variant ${VARIANT} shows no ${_marker}: the check cannot see the stand-ins")
  endif()
endif()
message(STATUS "no simulator code in ${PRODUCT}")
