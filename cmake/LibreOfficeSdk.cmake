# The LibreOffice SDK as Debian installs it (libreoffice-dev): the C++ UNO headers are
# generated here with cppumaker from the office's type libraries, for the types the program
# uses only; the URE libraries link from the SDK's lib/ and load from the office's
# program/ folder, which holds the private libraries they need (an RPATH, see below).

find_program(LIBREOFFICE_CPPUMAKER cppumaker
  PATHS /usr/lib/libreoffice/sdk/bin NO_DEFAULT_PATH)
find_path(LIBREOFFICE_PROGRAM_DIR fundamentalrc
  PATHS /usr/lib/libreoffice/program NO_DEFAULT_PATH)
find_path(LIBREOFFICE_SDK_INCLUDE_DIR cppuhelper/bootstrap.hxx
  PATHS /usr/include/libreoffice /usr/lib/libreoffice/sdk/include NO_DEFAULT_PATH)
find_path(LIBREOFFICE_SDK_LIB_DIR libuno_cppu.so
  PATHS /usr/lib/libreoffice/sdk/lib NO_DEFAULT_PATH)
if(NOT LIBREOFFICE_CPPUMAKER OR NOT LIBREOFFICE_PROGRAM_DIR OR NOT LIBREOFFICE_SDK_INCLUDE_DIR
   OR NOT LIBREOFFICE_SDK_LIB_DIR)
  message(FATAL_ERROR "The LibreOffice SDK is missing: run scripts/setup.sh "
    "(packages libreoffice-calc, libreoffice-dev, libreoffice-dev-common).")
endif()

# Every UNO type the program names; cppumaker adds what they depend on.
set(LIBREOFFICE_UNO_TYPES
  com.sun.star.uno.XComponentContext com.sun.star.uno.XWeak com.sun.star.uno.XAggregation
  com.sun.star.uno.DeploymentException
  com.sun.star.lang.XTypeProvider com.sun.star.lang.XComponent com.sun.star.lang.XEventListener
  com.sun.star.lang.DisposedException com.sun.star.lang.Locale
  com.sun.star.connection.Connector com.sun.star.connection.NoConnectException
  com.sun.star.bridge.BridgeFactory com.sun.star.bridge.XBridge
  com.sun.star.frame.Desktop com.sun.star.frame.XStorable
  com.sun.star.util.XCloseable com.sun.star.util.XCloseListener
  com.sun.star.util.XNumberFormatsSupplier com.sun.star.util.XNumberFormats
  com.sun.star.sheet.XSpreadsheetDocument com.sun.star.sheet.XSpreadsheet
  com.sun.star.sheet.XCellRangeData
  com.sun.star.container.XIndexAccess
  com.sun.star.table.XCell com.sun.star.table.XCellRange com.sun.star.table.CellContentType
  com.sun.star.text.XTextRange
  com.sun.star.beans.XPropertySet com.sun.star.beans.PropertyValue
  # The log review's reading of a workbook.
  com.sun.star.sheet.XSheetCellCursor com.sun.star.sheet.XUsedAreaCursor
  com.sun.star.sheet.XCellRangeAddressable com.sun.star.document.MacroExecMode
  com.sun.star.document.UpdateDocMode)
list(TRANSFORM LIBREOFFICE_UNO_TYPES PREPEND "-T" OUTPUT_VARIABLE _uno_type_options)
set(LIBREOFFICE_UNO_INCLUDE_DIR ${CMAKE_BINARY_DIR}/uno-include)
set(_uno_stamp ${LIBREOFFICE_UNO_INCLUDE_DIR}/.generated)
add_custom_command(
  OUTPUT ${_uno_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LIBREOFFICE_UNO_INCLUDE_DIR}
  COMMAND ${LIBREOFFICE_CPPUMAKER} -Gc -O${LIBREOFFICE_UNO_INCLUDE_DIR} ${_uno_type_options}
          ${LIBREOFFICE_PROGRAM_DIR}/types.rdb ${LIBREOFFICE_PROGRAM_DIR}/types/offapi.rdb
  COMMAND ${CMAKE_COMMAND} -E touch ${_uno_stamp}
  DEPENDS ${CMAKE_CURRENT_LIST_FILE} ${LIBREOFFICE_PROGRAM_DIR}/types.rdb
  COMMENT "Generating the UNO C++ headers"
  VERBATIM)
add_custom_target(uno_headers DEPENDS ${_uno_stamp})

add_library(libreoffice_uno INTERFACE)
add_dependencies(libreoffice_uno uno_headers)
target_include_directories(libreoffice_uno SYSTEM INTERFACE
  ${LIBREOFFICE_UNO_INCLUDE_DIR} ${LIBREOFFICE_SDK_INCLUDE_DIR})
target_compile_definitions(libreoffice_uno INTERFACE LINUX UNX CPPU_ENV=gcc3
  TERMIVOX_OFFICE_PROGRAM_DIR="${LIBREOFFICE_PROGRAM_DIR}")
target_link_directories(libreoffice_uno INTERFACE ${LIBREOFFICE_SDK_LIB_DIR})
target_link_libraries(libreoffice_uno INTERFACE uno_cppu uno_cppuhelpergcc3 uno_sal)
add_library(LibreOffice::Uno ALIAS libreoffice_uno)

# A program that bootstraps UNO needs the office's program/ folder on its library path:
# the URE libraries load private libraries (libreglo.so, ...) that live only there.
function(termivox_office_rpath target)
  set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH ${LIBREOFFICE_PROGRAM_DIR})
  set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH ${LIBREOFFICE_PROGRAM_DIR})
endfunction()

# The office's objects reached over the bridge are proxies whose virtual tables the UNO
# runtime builds at run time without type information, so UndefinedBehaviorSanitizer's
# dynamic-type check (vptr) cannot read them and reports the first call through any of them.
# That one check is off in the code that includes the UNO headers, in the sanitized build of
# the fuzz targets and tests (scripts/fuzz.sh, scripts/sanitize.sh asan); every other check stays.
if(TERMIVOX_BUILD_FUZZ)
  target_compile_options(libreoffice_uno INTERFACE -fno-sanitize=vptr)
endif()
