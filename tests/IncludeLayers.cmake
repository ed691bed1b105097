# Checks that no folder of the program includes a folder above it:
#   cmake -DSOURCE_DIR=<top> -P IncludeLayers.cmake
# The layers, from the bottom; folders on one line are side by side and do
# not include each other either.
set(layers
    "platform"
    "upsstate"
    "upslink;records;netclient;history"
    "monitoring;netserver"
    "upsconfig;core"
    "controls"
    "windows"
    "programs")

set(rank 0)
foreach(layer IN LISTS layers)
    foreach(folder IN ITEMS ${layer})
        set(rank_${folder} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

set(problems "")
foreach(layer IN LISTS layers)
    foreach(folder IN ITEMS ${layer})
        file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
        foreach(source IN LISTS sources)
            file(STRINGS "${source}" includes REGEX "^#include \"[a-z]+/")
            foreach(line IN LISTS includes)
                string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
                if(NOT DEFINED rank_${target} OR target STREQUAL folder)
                    continue()
                endif()
                if(NOT rank_${target} LESS rank_${folder})
                    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
                    string(APPEND problems "\n  ${shown} (${folder}/) includes ${target}/")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "Includes against the layers:${problems}")
endif()
