# Runs the brovana binary against good and bad input; fails with a message on any surprise.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(expect_exit code)
  execute_process(COMMAND ${BROVANA} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL ${code})
    message(FATAL_ERROR "brovana ${ARGN}: exit ${rc}, expected ${code}\n${out}\n${err}")
  endif()
  set(LAST_OUT "${out}" PARENT_SCOPE)
  set(LAST_ERR "${err}" PARENT_SCOPE)
endfunction()

expect_exit(0 --version)
if(NOT LAST_OUT MATCHES "brovana [0-9]")
  message(FATAL_ERROR "--version printed: ${LAST_OUT}")
endif()
expect_exit(0 --help)
expect_exit(2 play --no-such-flag)

expect_exit(0 play --headless --frames 10 --scene scenes/empty.json --data-dir ${WORK}/data --assets ${SOURCE}/assets)

file(WRITE ${WORK}/bad.json "{\"name\": \"x\", \"objects\": [{\"components\": [{\"type\": \"Nope\"}]}]}")
expect_exit(2 play --headless --frames 3 --scene ${WORK}/bad.json --data-dir ${WORK}/data2 --assets ${SOURCE}/assets)
if(NOT LAST_ERR MATCHES "bad.json: /objects/0/components/0/type: unknown component type")
  message(FATAL_ERROR "unclear error: ${LAST_ERR}")
endif()
if(EXISTS ${WORK}/data2)
  message(FATAL_ERROR "a bad scene wrote to the data directory")
endif()

file(WRITE ${WORK}/notjson.json "{\"name\": ")
expect_exit(2 play --headless --frames 3 --scene ${WORK}/notjson.json --data-dir ${WORK}/data3 --assets ${SOURCE}/assets)
if(NOT LAST_ERR MATCHES "not valid JSON")
  message(FATAL_ERROR "unclear error: ${LAST_ERR}")
endif()

# Level validation: the bundled levels pass; a broken one reports each problem and writes nothing.
file(GLOB levels ${SOURCE}/assets/levels/*.json)
expect_exit(0 validate ${levels} --assets ${SOURCE}/assets --data-dir ${WORK}/data4)
if(NOT LAST_OUT MATCHES "tutorial_1.json: ok")
  message(FATAL_ERROR "validate printed: ${LAST_OUT}")
endif()
file(WRITE ${WORK}/broken_level.json "{\"name\": \"Broken\", \"children\": [{\"prefab\": \"prefabs/path_creator.json\", \"name\": \"Blue\", \"components\": [{\"type\": \"Brovana.Entities.EntityPathCreator\", \"fields\": {\"ColorType\": 6}}], \"overrides\": [{\"path\": \"StartPoint\", \"position\": [20, 0, 0]}]}]}")
expect_exit(2 validate ${SOURCE}/assets/levels/tutorial_1.json ${WORK}/broken_level.json --assets ${SOURCE}/assets --data-dir ${WORK}/data4)
foreach(problem "Blue: colour 6 has no entry in the game settings"
                "Blue/StartPoint: the start marker at \\(20.00, 0.00, 0.00\\) is off the walkable floor"
                "Blue: has no table and no default route")
  if(NOT LAST_ERR MATCHES "broken_level.json: ${problem}")
    message(FATAL_ERROR "validate did not report \"${problem}\":\n${LAST_ERR}")
  endif()
endforeach()
if(EXISTS ${WORK}/data4)
  message(FATAL_ERROR "validate wrote to the data directory")
endif()

# Autoplay plays through the input path and prints one line per level and a summary.
expect_exit(2 play --autoplay --levels 1 --assets ${SOURCE}/assets --data-dir ${WORK}/data5)
expect_exit(0 play --headless --autoplay --levels 2 --seed 3 --assets ${SOURCE}/assets --data-dir ${WORK}/data5)
if(NOT LAST_OUT MATCHES "^level 1: won, 1 waiter, 1 table, [0-9]+\\.[0-9] s game time, [0-9]+ plans?\nlevel 2: won, 1 waiter, 2 tables, [0-9.]+ s game time, [0-9]+ plans?\nautoplay: 2 of 2 levels won")
  message(FATAL_ERROR "autoplay printed:\n${LAST_OUT}")
endif()
# It goes on from the saved progress.
expect_exit(0 play --headless --autoplay --levels 1 --assets ${SOURCE}/assets --data-dir ${WORK}/data5)
if(NOT LAST_OUT MATCHES "^level 3: won, 2 waiters, 2 tables")
  message(FATAL_ERROR "autoplay did not continue from the save:\n${LAST_OUT}")
endif()

# The window's size and the missing display: one clear line and exit 2, before any game work.
foreach(bad "0x600" "1280" "1280x" "x720" "20000x10" "-5x5" "12a0x720" "1280x720x3")
  expect_exit(2 play --size ${bad} --headless --frames 1 --data-dir ${WORK}/data7 --assets ${SOURCE}/assets)
  if(NOT LAST_ERR MATCHES "--size ${bad}: expected WIDTHxHEIGHT")
    message(FATAL_ERROR "--size ${bad}: unclear error: ${LAST_ERR}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=SDL_VIDEODRIVER
                        ${BROVANA} play --data-dir ${WORK}/data8 --assets ${SOURCE}/assets
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err STREQUAL "brovana: no display: set DISPLAY, or use --headless\n")
  message(FATAL_ERROR "without a display: exit ${rc}\n${out}\n${err}")
endif()
if(EXISTS ${WORK}/data8/saves_DataGameState)
  message(FATAL_ERROR "without a display the game still started")
endif()
