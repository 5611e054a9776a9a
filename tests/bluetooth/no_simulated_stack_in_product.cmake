# The product library carries its own Bluetooth LE platform (the Windows
# Runtime backend, BlueZ on Linux, "not available" elsewhere) and none of the
# simulated stack; the test variant is the other way round. Strings survive
# stripping and hidden visibility, so they are what is looked for: the device
# id form only the simulated stack makes, and a text only the product's
# platform has (PRODUCT_MARKER).
#   cmake -DPRODUCT=<libtarvel> -DVARIANT=<libtarvel_sim> [-DPRODUCT_MARKER=<text>] -P this-file
set(_sim_marker "BluetoothLE#sim-")
if(DEFINED PRODUCT_MARKER)
  set(_product_marker "${PRODUCT_MARKER}")
else()
  set(_product_marker "Bluetooth LE is not available in this build")
endif()

function(_has file marker out)
  file(STRINGS ${file} _found REGEX "${marker}")
  if(_found)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

_has(${PRODUCT} "${_sim_marker}" _product_sim)
_has(${PRODUCT} "${_product_marker}" _product_own)
_has(${VARIANT} "${_sim_marker}" _variant_sim)
_has(${VARIANT} "${_product_marker}" _variant_own)

if(_product_sim)
  message(FATAL_ERROR "${PRODUCT} contains the simulated Bluetooth LE stack")
endif()
if(NOT _product_own)
  message(FATAL_ERROR "${PRODUCT} lacks its Bluetooth LE platform")
endif()
# The checks above are only worth something if the markers are found where they belong.
if(NOT _variant_sim)
  message(FATAL_ERROR "${VARIANT} lacks the simulated Bluetooth LE stack: the marker is stale")
endif()
if(_variant_own)
  message(FATAL_ERROR "${VARIANT} contains the product's Bluetooth LE platform")
endif()
