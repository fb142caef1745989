cmake_minimum_required(VERSION 3.25)
# Installs the build into a fresh prefix and checks that every file is where the launcher and the
# program look for it. Arguments: BUILD_DIR, PREFIX, BINDIR, DATADIR, DATA_FROM_BIN (the data
# folder relative to the program's folder, as the program computes it), PROGRAMS (comma-separated).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(missing "")
macro(expect path)
  if(NOT EXISTS ${PREFIX}/${path})
    list(APPEND missing ${path})
  endif()
endmacro()

string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(program ${programs})
  expect(${BINDIR}/${program})
endforeach()

# The launcher: it starts a program that is installed and names an icon of the hicolor theme.
set(desktop ${PREFIX}/${DATADIR}/applications/trawlex.desktop)
expect(${DATADIR}/applications/trawlex.desktop)
if(EXISTS ${desktop})
  file(STRINGS ${desktop} exec REGEX "^Exec=")
  file(STRINGS ${desktop} icon REGEX "^Icon=")
  string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec}")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  if("trawlex" IN_LIST programs)
    expect(${BINDIR}/${exec})
  endif()
  expect(${DATADIR}/icons/hicolor/scalable/apps/${icon}.svg)
  foreach(size 16 22 24 32 48 64 128 256)
    expect(${DATADIR}/icons/hicolor/${size}x${size}/apps/${icon}.png)
  endforeach()
  find_program(validate desktop-file-validate)
  if(validate)
    execute_process(COMMAND ${validate} ${desktop} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "desktop-file-validate rejects ${desktop}")
    endif()
  endif()
endif()

# The data files, where the program looks for them from its own folder.
foreach(name tips.txt help/index.html help/getting-started.html help/support.html help/help.css)
  expect(${BINDIR}/${DATA_FROM_BIN}/${name})
endforeach()

list(REMOVE_DUPLICATES missing)
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "Not installed:\n  ${text}")
endif()
