# The Google sign-in flows a Linux build can use. "signIn" goes through the
# platform's own Google sign-in, which Linux does not have: a build configured
# with it would offer Drive and then fail every sign-in, so it is refused here.
#
# Included by player/core/backup/cloud/CMakeLists.txt; also run as a script
# (cmake -DTAVRO_GOOGLE_FLOW=<value> -P TavroGoogleFlow.cmake) by its test.
function(tavro_check_google_flow flow)
  if(flow STREQUAL "" OR flow STREQUAL "loopback" OR flow STREQUAL "deviceCode")
    return()
  endif()
  if(flow STREQUAL "signIn")
    set(why "it needs the platform's own Google sign-in, which Linux does not have")
  else()
    set(why "it is not a Google sign-in flow")
  endif()
  message(FATAL_ERROR "TAVRO_GOOGLE_FLOW=${flow} cannot be used: ${why}. "
                      "Use loopback (the browser of this machine) or deviceCode "
                      "(a code confirmed on another device).")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tavro_check_google_flow("${TAVRO_GOOGLE_FLOW}")
endif()
