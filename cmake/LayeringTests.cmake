# Tests of how the libraries are put together, run with the unit tests.
#
# The engines' libraries run headless: none of them links the GUI module of Qt. Their
# link libraries are written out when the build is generated and searched by the test.
# The production libraries hold no test double: those live in the testsupport library.
if(NOT QUOLVEX_BUILD_TESTS)
  return()
endif()

set(_headless base platform advancedplatform transportsex zelviolib uibase)
set(_links "")
foreach(_lib ${_headless})
  if(TARGET ${_lib})
    string(APPEND _links "${_lib}: $<TARGET_PROPERTY:${_lib},LINK_LIBRARIES>\n")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/headless-link-libraries.txt CONTENT "${_links}")
add_test(NAME HeadlessLibrariesLinkNoQtGui
         COMMAND sh -c "! grep -n 'Qt6::Gui' '${CMAKE_BINARY_DIR}/headless-link-libraries.txt'")
set_tests_properties(HeadlessLibrariesLinkNoQtGui PROPERTIES LABELS unit)

if(TARGET transportsex)
  add_test(NAME TransportsLibraryHoldsNoTestDoubles
           COMMAND sh -c "! nm -C '$<TARGET_FILE:transportsex>' | grep -E 'Transports::C(FakeUsb|PipeDevice|PipeLink|ManualTickSource)'")
  set_tests_properties(TransportsLibraryHoldsNoTestDoubles PROPERTIES LABELS unit)
endif()

# The file library's layers include only their own headers and those of the layers
# below them: model <- local <- remote <- operations <- sync.
add_test(NAME FileLibraryLayersIncludeOnlyLowerLayers
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/include_layers.py
                 ${CMAKE_SOURCE_DIR}/zelvio/zelviolib zelviolib model local remote operations sync)
set_tests_properties(FileLibraryLayersIncludeOnlyLowerLayers PROPERTIES LABELS unit)
