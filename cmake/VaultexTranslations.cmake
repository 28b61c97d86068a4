# Language files of the desktop program.
#
# Every area keeps its own translation sources, so parallel work never edits the same file:
#   lang/<Language>/<area>.ts         found by themselves, nothing to register;
#   vx_add_translation(<Language> <file.ts>...)
#                                     for .ts files kept elsewhere (beside their area).
# At the end of the configure step all sources of one language are combined by lrelease into
# <build>/lang/<Language>.qm, installed to share/vaultex/lang/. "English" is the source text
# and has no file.
#
# The target vx_lupdate refreshes every lang/<Language>/<area>.ts from the folders listed
# for <area> with vx_translation_sources(<area> <folder>...).

set(VX_LANG_OUTPUT_DIR ${PROJECT_BINARY_DIR}/lang CACHE INTERNAL "Where the built .qm files go")

function(vx_add_translation language)
    foreach(file IN LISTS ARGN)
        get_filename_component(path ${file} ABSOLUTE)
        set_property(GLOBAL APPEND PROPERTY VX_TS_${language} ${path})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VX_TS_LANGUAGES ${language})
endfunction()

function(vx_translation_sources area)
    foreach(folder IN LISTS ARGN)
        get_filename_component(path ${folder} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        set_property(GLOBAL APPEND PROPERTY VX_TS_SOURCES_${area} ${path})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VX_TS_AREAS ${area})
endfunction()

function(vx_build_languages)
    file(GLOB language_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lang/*)
    foreach(dir IN LISTS language_dirs)
        if(IS_DIRECTORY ${dir})
            get_filename_component(language ${dir} NAME)
            file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.ts)
            if(sources)
                vx_add_translation(${language} ${sources})
            endif()
        endif()
    endforeach()
    get_property(languages GLOBAL PROPERTY VX_TS_LANGUAGES)
    if(languages)
        list(REMOVE_DUPLICATES languages)
    endif()
    set(outputs)
    foreach(language IN LISTS languages)
        get_property(sources GLOBAL PROPERTY VX_TS_${language})
        list(REMOVE_DUPLICATES sources)
        set(qm ${VX_LANG_OUTPUT_DIR}/${language}.qm)
        add_custom_command(OUTPUT ${qm}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_LANG_OUTPUT_DIR}
            COMMAND Qt6::lrelease -silent ${sources} -qm ${qm}
            DEPENDS ${sources}
            COMMENT "Building the ${language} language file"
            VERBATIM)
        list(APPEND outputs ${qm})
    endforeach()
    add_custom_target(vx_languages ALL DEPENDS ${outputs})
    if(outputs)
        install(FILES ${outputs} DESTINATION share/vaultex/lang COMPONENT vaultex)
    endif()

    # Refreshing the sources from the code (run by hand: cmake --build --preset default -t vx_lupdate).
    get_property(areas GLOBAL PROPERTY VX_TS_AREAS)
    set(updates)
    foreach(area IN LISTS areas)
        get_property(folders GLOBAL PROPERTY VX_TS_SOURCES_${area})
        foreach(language IN LISTS languages)
            if(EXISTS ${PROJECT_SOURCE_DIR}/lang/${language}/${area}.ts)
                list(APPEND updates COMMAND Qt6::lupdate -silent -locations none ${folders}
                     -ts ${PROJECT_SOURCE_DIR}/lang/${language}/${area}.ts)
            endif()
        endforeach()
    endforeach()
    if(updates)
        add_custom_target(vx_lupdate ${updates} VERBATIM)
    endif()
endfunction()

if(VX_BUILD_GUI)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vx_build_languages)
endif()
