# The udev rule that gives the logged-in user access to the supported products' hidraw
# nodes, generated from DefaultData/DeviceTable.json so the table stays the one place a
# product is added. Used two ways: included from a CMakeLists.txt for
# kalven_generate_udev_rules(), and run as a script (cmake -P) at build time.

function(kalven_udev_hex4 value out)
  math(EXPR hex "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 hex)
  string(TOLOWER "${hex}" hex)
  string(LENGTH "${hex}" length)
  while(length LESS 4)
    string(PREPEND hex "0")
    math(EXPR length "${length} + 1")
  endwhile()
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(kalven_write_udev_rules table output)
  file(READ "${table}" json)
  string(JSON rows ERROR_VARIABLE error LENGTH "${json}" DeviceTable)
  if(error)
    message(FATAL_ERROR "${table}: no usable \"DeviceTable\" array (${error})")
  endif()
  set(text "# Generated from DefaultData/DeviceTable.json at build time: do not edit.\n")
  string(APPEND text "# Gives the logged-in user access to the hidraw nodes of the supported products.\n")
  set(seen "")
  if(rows GREATER 0)
    math(EXPR last "${rows} - 1")
    foreach(i RANGE ${last})
      string(JSON vendor ERROR_VARIABLE error GET "${json}" DeviceTable ${i} VendorId)
      string(JSON product ERROR_VARIABLE error2 GET "${json}" DeviceTable ${i} ProductId)
      if(error OR error2 OR NOT vendor MATCHES "^[0-9]+$" OR NOT product MATCHES "^[0-9]+$"
         OR vendor GREATER 65535 OR product GREATER 65535)
        message(FATAL_ERROR "${table}: row ${i} has no valid VendorId and ProductId")
      endif()
      kalven_udev_hex4(${vendor} v)
      kalven_udev_hex4(${product} p)
      list(FIND seen "${v}:${p}" known)
      if(known EQUAL -1)
        list(APPEND seen "${v}:${p}")
        string(APPEND text "KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"${v}\", ATTRS{idProduct}==\"${p}\", TAG+=\"uaccess\"\n")
      endif()
    endforeach()
  endif()
  file(WRITE "${output}.tmp" "${text}")
  file(RENAME "${output}.tmp" "${output}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  kalven_write_udev_rules("${TABLE}" "${OUTPUT}")
  return()
endif()

set(KALVEN_UDEV_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(kalven_generate_udev_rules table output)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table} -DOUTPUT=${output} -P ${KALVEN_UDEV_SCRIPT}
    DEPENDS "${table}" "${KALVEN_UDEV_SCRIPT}"
    COMMENT "Generating the udev rule from the device table"
    VERBATIM)
  add_custom_target(kalven_udev_rules ALL DEPENDS "${output}")
  install(FILES "${output}" DESTINATION lib/udev/rules.d)
endfunction()
