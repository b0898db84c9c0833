# The registration of an in-process COM server for Corvane's COM-compatible
# layer (platform/compat/classregistry.h): a <library base name>.comclass
# file beside the server library, the counterpart of the registry keys that
# the server writes on Windows. The values are read from the #define lines of
# the headers that the code takes them from, so that each is written once.
#
# corvane_com_registration(<module target>
#     CLSID_HEADER <header> CLSID_MACRO <macro>
#     THREADING_MACRO <macro, in CLSID_HEADER>
#     [PROGID_HEADER <header> PROGID_MACRO <macro>]
#     [INSTALL_DESTINATION <directory>])

# The quoted text of `#define <macro> "<text>"` in <header>.
function(corvane_read_text_define header macro out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    file(STRINGS ${header} lines REGEX "^#define ${macro} \"[^\"]*\"$")
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${header}: expected one line #define ${macro} \"...\"")
    endif()
    string(REGEX REPLACE "^#define ${macro} \"([^\"]*)\"$" "\\1" value "${lines}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(corvane_com_registration target)
    cmake_parse_arguments(PARSE_ARGV 1 reg ""
        "CLSID_HEADER;CLSID_MACRO;THREADING_MACRO;PROGID_HEADER;PROGID_MACRO;INSTALL_DESTINATION" "")
    corvane_read_text_define(${reg_CLSID_HEADER} ${reg_CLSID_MACRO} clsid)
    corvane_read_text_define(${reg_CLSID_HEADER} ${reg_THREADING_MACRO} threading)
    set(content "# Written by the build: the class of $<TARGET_FILE_NAME:${target}>.\n")
    if(reg_PROGID_MACRO)
        corvane_read_text_define(${reg_PROGID_HEADER} ${reg_PROGID_MACRO} progid)
        string(APPEND content "ProgID=${progid}\n")
    endif()
    string(APPEND content "CLSID=${clsid}\n"
        "InprocServer32=$<TARGET_FILE_NAME:${target}>\n"
        "ThreadingModel=${threading}\n")
    set(output "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.comclass")
    file(GENERATE OUTPUT ${output} CONTENT "${content}")
    if(reg_INSTALL_DESTINATION)
        install(TARGETS ${target} LIBRARY DESTINATION ${reg_INSTALL_DESTINATION})
        install(FILES ${output} DESTINATION ${reg_INSTALL_DESTINATION})
    endif()
endfunction()
