# Writes a C++ source that holds each page script as a constant, so the executable carries the
# scripts and reads nothing at run time. Called at build time:
#   cmake -DOUTPUT=<file.cpp> -DSCRIPTS="<name>=<path>|..." [-DNAMESPACE=<ns>] -P embed_scripts.cmake
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE "quolla::bridge::scripts")
endif()
set(source "// Generated from page scripts at build time. Do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
foreach(entry IN LISTS SCRIPTS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR length "${hexLength} / 2")
  # Every byte as a "\\xNN" escape of one string literal: each escape ends at the next backslash.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
  string(APPEND source "extern const std::string_view ${name};\n")
  string(APPEND source "const std::string_view ${name}(\"${bytes}\", ${length});\n")
endforeach()
string(APPEND source "}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
