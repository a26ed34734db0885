# Generates both halves of the native bridge from player/native_client/bridge.def
# (scripts/generate_bridge.py) while configuring. The outputs land under
# ${CMAKE_BINARY_DIR}/generated, which is on the include path of both sides;
# a change of the definition or the generator re-runs the configuration.
set(TAVRO_BRIDGE_DEFINITION ${CMAKE_SOURCE_DIR}/player/native_client/bridge.def)
set(TAVRO_BRIDGE_GENERATOR ${CMAKE_SOURCE_DIR}/scripts/generate_bridge.py)
set(TAVRO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(TAVRO_BRIDGE_APP_DIR ${TAVRO_GENERATED_DIR}/player/native_client/generated)
set(TAVRO_BRIDGE_LIB_DIR ${TAVRO_GENERATED_DIR}/player/corelib/tavro_player_p2p/generated)

file(GLOB TAVRO_BRIDGE_GENERATOR_PARTS ${CMAKE_SOURCE_DIR}/scripts/bridge_gen/*.py
     ${CMAKE_SOURCE_DIR}/scripts/generated_file.py)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TAVRO_BRIDGE_DEFINITION} ${TAVRO_BRIDGE_GENERATOR} ${TAVRO_BRIDGE_GENERATOR_PARTS})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${TAVRO_BRIDGE_GENERATOR} ${TAVRO_BRIDGE_DEFINITION} ${TAVRO_GENERATED_DIR}
  RESULT_VARIABLE _tavro_bridge_result)
if(NOT _tavro_bridge_result EQUAL 0)
  message(FATAL_ERROR "generating the bridge from ${TAVRO_BRIDGE_DEFINITION} failed")
endif()
file(STRINGS ${TAVRO_BRIDGE_APP_DIR}/bridge_content_hash.h _tavro_bridge_hash_line REGEX "kBridgeContentHash = ")
string(REGEX REPLACE ".*kBridgeContentHash = (-?[0-9]+).*" "\\1" _tavro_bridge_hash "${_tavro_bridge_hash_line}")
message(STATUS "Bridge content hash: ${_tavro_bridge_hash}")
