# Build time. The test command builds the project three times (fuzz, Release, sanitized Debug with the
# tests), on machines of two cores: sources are compiled in batches, the headers most files include
# are precompiled once per set of flags and shared, moc runs only where a class needs it, and the
# many test executables are linked by lld.

option(STAYVANT_FAST_BUILD "Batch sources, share precompiled headers and link with lld" ON)

if(STAYVANT_FAST_BUILD AND NOT STAYVANT_FUZZ)
    # Libraries and programs: their files compiled eight at a time. The tests keep one object per
    # file (stayvant_test turns it off): their fixtures and helpers repeat names across files.
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
    # Sanitized executables are large; lld links them several times faster than ld.bfd. The package
    # keeps Debian's own linker.
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
        find_program(STAYVANT_LLD ld.lld)
        if(STAYVANT_LLD)
            add_link_options(-fuse-ld=lld)
        endif()
    endif()
endif()

# The donors of the shared precompiled headers: one per set of Qt libraries whose macros the headers
# see, each as a library linked like its users, so the flags match (gcc refuses a precompiled header
# made with other macros or code generation, which -Winvalid-pch with -Werror makes an error).
function(_stayvant_pch_donor name)
    cmake_parse_arguments(D "" "" "HEADERS;LIBS" ${ARGN})
    set(source ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own object.\n")
    add_library(${name} STATIC ${source})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
    target_link_libraries(${name} PRIVATE stayvant_options ${D_LIBS})
    target_precompile_headers(${name} PRIVATE ${D_HEADERS})
endfunction()

set(_stayvant_pch_std <algorithm> <array> <chrono> <filesystem> <functional> <map> <memory> <optional>
    <set> <string> <string_view> <utility> <variant> <vector>)
set(_stayvant_pch_core <QObject> <QString> <QStringList> <QByteArray> <QVariant> <QVariantMap>
    <QPointer> <QTimer> <QDir> <QFile> <QUrl> <QCoreApplication> <nlohmann/json.hpp>)
set(_stayvant_pch_gui <QGuiApplication> <QApplication> <QImage> <QMenu> <QQmlComponent> <QQuickItem>
    <QQuickWindow> <QtQml/qqml.h>)
set(_stayvant_pch_test <gtest/gtest.h> <gmock/gmock.h>)

if(STAYVANT_FAST_BUILD AND NOT STAYVANT_FUZZ)
    _stayvant_pch_donor(stayvant_pch_core
        HEADERS ${_stayvant_pch_std} ${_stayvant_pch_core}
        LIBS Qt6::Core nlohmann_json::nlohmann_json)
    _stayvant_pch_donor(stayvant_pch_gui
        HEADERS ${_stayvant_pch_std} ${_stayvant_pch_core} ${_stayvant_pch_gui}
        LIBS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick nlohmann_json::nlohmann_json)
endif()

# The test donors, once GoogleTest is found.
function(stayvant_test_pch_donors)
    if(STAYVANT_FAST_BUILD AND NOT STAYVANT_FUZZ)
        _stayvant_pch_donor(stayvant_pch_core_test
            HEADERS ${_stayvant_pch_std} ${_stayvant_pch_core} ${_stayvant_pch_test}
            LIBS Qt6::Core nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
        _stayvant_pch_donor(stayvant_pch_gui_test
            HEADERS ${_stayvant_pch_std} ${_stayvant_pch_core} ${_stayvant_pch_gui} ${_stayvant_pch_test}
            LIBS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick nlohmann_json::nlohmann_json
                 GTest::gtest GTest::gmock)
    endif()
endfunction()

# Every library a target links, its own and those they bring, as target names.
function(_stayvant_link_closure target out)
    set(seen "")
    set(pending ${target})
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(imported ${current} IMPORTED)
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(NOT link MATCHES "\\$<" AND TARGET ${link})
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Whether moc has anything to do for these sources (or the headers beside them).
function(_stayvant_needs_moc target out)
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\$<")
            set(${out} ON PARENT_SCOPE)
            return()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE path)
        get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
        if(generated OR NOT EXISTS ${path})
            # Not written yet: it may hold a class of its own.
            set(${out} ON PARENT_SCOPE)
            return()
        endif()
        set(candidates ${path})
        if(path MATCHES "\\.cpp$")
            string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
            if(EXISTS ${header})
                list(APPEND candidates ${header})
            endif()
        endif()
        foreach(candidate IN LISTS candidates)
            file(STRINGS ${candidate} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"|#include \"moc_")
            if(hits)
                set(${out} ON PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
    set(${out} OFF PARENT_SCOPE)
endfunction()

function(_stayvant_targets_of folder out)
    get_directory_property(targets DIRECTORY ${folder} BUILDSYSTEM_TARGETS)
    get_directory_property(children DIRECTORY ${folder} SUBDIRECTORIES)
    foreach(child IN LISTS children)
        _stayvant_targets_of(${child} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target exists: turns moc off where no class needs it, and gives each target of
# the project that is built with its options the shared precompiled header that matches its links.
function(stayvant_speed_up_targets)
    if(NOT STAYVANT_FAST_BUILD OR STAYVANT_FUZZ)
        return()
    endif()
    _stayvant_targets_of(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$"
           OR target MATCHES "^stayvant_pch_")
            continue()
        endif()
        get_target_property(qml_uri ${target} QT_QML_MODULE_URI)
        get_target_property(automoc ${target} AUTOMOC)
        if(automoc AND NOT qml_uri)
            _stayvant_needs_moc(${target} needs_moc)
            if(NOT needs_moc)
                set_target_properties(${target} PROPERTIES AUTOMOC OFF)
            endif()
        endif()

        _stayvant_link_closure(${target} links)
        if(NOT "stayvant_options" IN_LIST links OR NOT "Qt6::Core" IN_LIST links)
            continue()
        endif()
        # A target with headers of its own cannot also reuse another's.
        get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
        if(own_pch)
            continue()
        endif()
        set(donor stayvant_pch_core)
        if("Qt6::Quick" IN_LIST links AND "Qt6::Widgets" IN_LIST links)
            set(donor stayvant_pch_gui)
        endif()
        if("GTest::gtest" IN_LIST links OR "GTest::gmock" IN_LIST links)
            string(APPEND donor _test)
        endif()
        if(TARGET ${donor})
            target_precompile_headers(${target} REUSE_FROM ${donor})
        endif()
    endforeach()
endfunction()
