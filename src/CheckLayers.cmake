# Stops the build when a source of one layer includes a header of a layer it may not use.
# Every layer links a library of its own, but src/ is one include root for all of them, so only
# this check keeps an upward include out. Run in script mode:
#
#   cmake -DSOURCE_DIR=<src> -DLAYER=<layer> -DUSES=<layer,layer,...> [-DQT_CORE_ONLY=ON]
#         [-DSTAMP=<file>] -P CheckLayers.cmake
#
# USES names the layers LAYER may include besides itself. With QT_CORE_ONLY, a Qt module other
# than QtCore spelled out in an include (<QtWidgets/QWidget>) fails too: the layer's link line
# gives it QtCore's headers only, so a bare <QWidget> already does not compile. STAMP is
# written when every include is allowed.
cmake_minimum_required(VERSION 3.25)

set(known_layers models platform network core ui app)
foreach(required SOURCE_DIR LAYER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckLayers.cmake needs -D${required}=...")
  endif()
endforeach()
if(NOT LAYER IN_LIST known_layers)
  message(FATAL_ERROR "Unknown layer '${LAYER}'; the layers are: ${known_layers}")
endif()
string(REPLACE "," ";" allowed "${LAYER},${USES}")
list(REMOVE_ITEM allowed "")
string(REPLACE ";" ", " allowed_text "${allowed}")

# The path as the message gives it: from the folder that holds src/, as a compiler names files.
function(shown_path file out)
  get_filename_component(root "${SOURCE_DIR}/.." ABSOLUTE)
  file(RELATIVE_PATH relative "${root}" "${file}")
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()

# Why the include on `line` is not allowed, or empty.
function(include_problem line out)
  set(problem "")
  if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
    set(header "${CMAKE_MATCH_1}")
    if(header MATCHES "^([A-Za-z]+)/")
      set(folder "${CMAKE_MATCH_1}")
    else()
      set(folder "")
    endif()
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      set(problem "includes '${header}' by a relative path, not from src/ as <layer>/...")
    elseif(folder IN_LIST known_layers AND NOT folder IN_LIST allowed)
      set(problem "the ${LAYER} layer includes '${header}' of the ${folder} layer "
                  "(it may include ${allowed_text} only)")
    elseif(QT_CORE_ONLY AND folder MATCHES "^Qt" AND NOT folder STREQUAL "QtCore")
      set(problem "the ${LAYER} layer includes '${header}' (it may use QtCore only)")
    endif()
  endif()
  string(CONCAT problem ${problem})
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources "${SOURCE_DIR}/${LAYER}/*.h" "${SOURCE_DIR}/${LAYER}/*.cpp")
list(SORT sources)
set(problems 0)
foreach(source IN LISTS sources)
  file(READ "${source}" content)
  # One list element a line: what CMake reads as list syntax is of no use here and goes first.
  string(REPLACE "\\" "/" content "${content}")
  string(REPLACE ";" " " content "${content}")
  string(REPLACE "[" " " content "${content}")
  string(REPLACE "]" " " content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    include_problem("${line}" problem)
    if(problem)
      shown_path("${source}" shown)
      # Unwrapped, one a line, as a compiler reports: editors and scripts find file and line.
      message("${shown}:${number}: error: ${problem}")
      math(EXPR problems "${problems} + 1")
    endif()
  endforeach()
endforeach()

if(problems GREATER 0)
  message(FATAL_ERROR "${problems} include(s) across layers in ${LAYER}")
endif()
if(STAMP)
  get_filename_component(stamp_folder "${STAMP}" DIRECTORY)
  file(MAKE_DIRECTORY "${stamp_folder}")
  file(TOUCH "${STAMP}")
endif()
