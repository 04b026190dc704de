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
# A screenshot needs the window: headless it would write nothing and succeed.
foreach(args "play;--headless;--frames;3" "play;--headless;--autoplay;--levels;1")
  expect_exit(2 ${args} --screenshot ${WORK}/headless.png --assets ${SOURCE}/assets --data-dir ${WORK}/data5)
  if(NOT LAST_ERR MATCHES "--screenshot draws in a window; drop --headless" OR EXISTS ${WORK}/headless.png)
    message(FATAL_ERROR "brovana ${args} --screenshot: ${LAST_ERR}")
  endif()
endforeach()
# Its options alone are refused (they would be ignored and the window game start instead), as
# is validate's --verbose without --prove.
foreach(args "play;--headless;--levels;1" "play;--headless;--verbose" "validate;--verbose;x.json")
  expect_exit(2 ${args} --assets ${SOURCE}/assets --data-dir ${WORK}/data5)
  if(NOT LAST_ERR MATCHES "requires --(autoplay|prove)")
    message(FATAL_ERROR "brovana ${args}: unclear error: ${LAST_ERR}")
  endif()
endforeach()
expect_exit(0 play --headless --autoplay --levels 2 --seed 3 --assets ${SOURCE}/assets --data-dir ${WORK}/data5)
if(NOT LAST_OUT MATCHES "^level 1: won, 1 waiter, 1 table, [0-9]+\\.[0-9] s game time, [0-9]+ plans?\nlevel 2: won, 1 waiter, 2 tables, [0-9.]+ s game time, [0-9]+ plans?\nautoplay: 2 of 2 levels won")
  message(FATAL_ERROR "autoplay printed:\n${LAST_OUT}")
endif()
# It goes on from the saved progress.
expect_exit(0 play --headless --autoplay --levels 1 --assets ${SOURCE}/assets --data-dir ${WORK}/data5)
if(NOT LAST_OUT MATCHES "^level 3: won, 2 waiters, 2 tables")
  message(FATAL_ERROR "autoplay did not continue from the save:\n${LAST_OUT}")
endif()

# Recording and replaying input: the replay ends with the recorded state hash as its last line,
# leaves the player's data alone, and a damaged record gives one clear message.
expect_exit(0 play --headless --autoplay --levels 1 --record ${WORK}/run.json --assets ${SOURCE}/assets --data-dir ${WORK}/data-record)
if(NOT LAST_OUT MATCHES "state hash: ([0-9a-f]+)\n$")
  message(FATAL_ERROR "the recorded run did not end with its hash:\n${LAST_OUT}")
endif()
set(recorded ${CMAKE_MATCH_1})
file(GLOB before ${WORK}/data-record/*)
expect_exit(0 play --headless --replay ${WORK}/run.json --assets ${SOURCE}/assets --data-dir ${WORK}/data-record)
if(NOT LAST_OUT MATCHES "state hash: ${recorded}\n$")
  message(FATAL_ERROR "the replay did not end with the recorded hash ${recorded}:\n${LAST_OUT}")
endif()
file(GLOB after ${WORK}/data-record/*)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the replay changed the data directory: ${before} -> ${after}")
endif()
file(READ ${WORK}/run.json run)
string(SUBSTRING "${run}" 0 200 cut)
file(WRITE ${WORK}/cut.json "${cut}")
expect_exit(2 play --headless --replay ${WORK}/cut.json --assets ${SOURCE}/assets --data-dir ${WORK}/data-record)
if(NOT LAST_ERR MATCHES "cut.json: not an input record: broken JSON")
  message(FATAL_ERROR "unclear error for a cut record: ${LAST_ERR}")
endif()
expect_exit(2 play --headless --replay ${WORK}/run.json --autoplay --assets ${SOURCE}/assets --data-dir ${WORK}/data-record)

# Analytics off for one run: nothing reaches the event log.
expect_exit(0 --no-analytics play --headless --autoplay --levels 1 --assets ${SOURCE}/assets --data-dir ${WORK}/data-noanalytics)
if(EXISTS ${WORK}/data-noanalytics/analytics.jsonl)
  message(FATAL_ERROR "--no-analytics still wrote analytics.jsonl")
endif()

# The switch is on at 1 only, as the pause menu shows it: any other value reports nothing.
file(WRITE ${WORK}/data-analytics2/preferences.json "{\"isAnalyticsOn\": 2}")
expect_exit(0 play --headless --autoplay --levels 1 --assets ${SOURCE}/assets --data-dir ${WORK}/data-analytics2)
if(EXISTS ${WORK}/data-analytics2/analytics.jsonl)
  message(FATAL_ERROR "analytics reported with \"isAnalyticsOn\": 2, which the menu shows as off")
endif()

# Share codes: a bundled level's code plays headless from its own folder in the data directory;
# a damaged code is refused with one message and writes nothing.
expect_exit(0 share ${SOURCE}/assets/levels/level_03.json --assets ${SOURCE}/assets --data-dir ${WORK}/data-share)
if(NOT LAST_OUT MATCHES "^brv1-[A-Za-z0-9_-]+\n$")
  message(FATAL_ERROR "share printed: ${LAST_OUT}")
endif()
string(STRIP "${LAST_OUT}" code)
expect_exit(0 play --headless --frames 120 --code ${code} --assets ${SOURCE}/assets --data-dir ${WORK}/data-share)
file(GLOB_RECURSE written RELATIVE ${WORK}/data-share ${WORK}/data-share/*)
foreach(f IN LISTS written)
  if(NOT f MATCHES "^shared-levels/")
    message(FATAL_ERROR "playing a code wrote ${f} outside its folder")
  endif()
endforeach()
string(SUBSTRING "${code}" 0 40 cut)
expect_exit(2 play --headless --code ${cut} --assets ${SOURCE}/assets --data-dir ${WORK}/data-badcode)
if(NOT LAST_ERR MATCHES "brovana: the code: ")
  message(FATAL_ERROR "unclear error for a cut code: ${LAST_ERR}")
endif()
if(EXISTS ${WORK}/data-badcode/shared-levels)
  message(FATAL_ERROR "a damaged code wrote to the data directory")
endif()
expect_exit(2 share ${WORK}/broken_level.json --assets ${SOURCE}/assets --data-dir ${WORK}/data-share)
# A data directory that cannot be used is a bad setting (exit 2) with the fix, as for the game.
file(WRITE ${WORK}/not-a-folder "")
expect_exit(2 play --headless --code ${code} --assets ${SOURCE}/assets --data-dir ${WORK}/not-a-folder)
if(NOT LAST_ERR MATCHES "not-a-folder.*choose another folder with --data-dir DIR")
  message(FATAL_ERROR "unclear error for an unusable data directory: ${LAST_ERR}")
endif()

# Proof: every bundled level is won, one line each; an unsolvable level fails with its reason.
expect_exit(0 validate --prove ${levels} --assets ${SOURCE}/assets --data-dir ${WORK}/data6)
list(LENGTH levels level_count)
string(REGEX MATCHALL "[^\n]+: won on plan [0-9]+[^\n]*\n" proven "${LAST_OUT}")
list(LENGTH proven proven_count)
if(NOT proven_count EQUAL level_count)
  message(FATAL_ERROR "validate --prove proved ${proven_count} of ${level_count} levels:\n${LAST_OUT}")
endif()
expect_exit(1 validate --prove ${SOURCE}/tests/game/autoplay/levels/swap_corridor.json --assets ${SOURCE}/assets --data-dir ${WORK}/data6)
if(NOT LAST_OUT MATCHES "swap_corridor.json: no collision-free plan found \\(Blue on the way to Table 1 and Red on the way to Table 1")
  message(FATAL_ERROR "validate --prove printed:\n${LAST_OUT}\n${LAST_ERR}")
endif()
if(EXISTS ${WORK}/data6)
  message(FATAL_ERROR "validate --prove wrote to the data directory")
endif()
expect_exit(2 play --headless --autoplay --levels 1 --record ${WORK}/no/such/folder/run.json --assets ${SOURCE}/assets --data-dir ${WORK}/data-record)
if(NOT LAST_ERR MATCHES "no folder to write it in")
  message(FATAL_ERROR "unclear error for a record path without a folder: ${LAST_ERR}")
endif()
expect_exit(2 play --headless --autoplay --levels 1 --record ${WORK} --assets ${SOURCE}/assets --data-dir ${WORK}/data-record)
if(NOT LAST_ERR MATCHES "--record .*: is a folder; name a file in it")
  message(FATAL_ERROR "unclear error for a record path that is a folder: ${LAST_ERR}")
endif()

# A folder that is not the game's assets is named as such, before anything loads.
expect_exit(2 play --headless --frames 1 --data-dir ${WORK}/data-assets --assets ${WORK})
if(NOT LAST_ERR MATCHES "--assets ${WORK}: not the game's assets \\(it has no scenes folder\\)")
  message(FATAL_ERROR "unclear error for a folder that is not the assets: ${LAST_ERR}")
endif()

# The window's size and the missing display: one clear line and exit 2, before any game work.
# A size under the window's least (320 x 240) is refused too, rather than quietly grown.
foreach(bad "0x600" "1280" "1280x" "x720" "20000x10" "-5x5" "12a0x720" "1280x720x3" "10x10"
            "319x240" "320x239")
  expect_exit(2 play --size ${bad} --headless --frames 1 --data-dir ${WORK}/data7 --assets ${SOURCE}/assets)
  if(NOT LAST_ERR MATCHES "--size ${bad}: expected WIDTHxHEIGHT")
    message(FATAL_ERROR "--size ${bad}: unclear error: ${LAST_ERR}")
  endif()
endforeach()
# Runs brovana with ARGN and no display of any kind; it must exit 2 with exactly `expected`.
function(expect_no_display expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          --unset=SDL_VIDEODRIVER ${BROVANA} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err STREQUAL "${expected}")
    message(FATAL_ERROR "${ARGN} without a display: exit ${rc}\n${out}\n${err}")
  endif()
endfunction()
expect_no_display("brovana: no display: set DISPLAY, or use --headless\n"
                  play --data-dir ${WORK}/data8 --assets ${SOURCE}/assets)
if(EXISTS ${WORK}/data8/saves_DataGameState)
  message(FATAL_ERROR "without a display the game still started")
endif()
# A DISPLAY naming a server that is not there is no display either, found before the game
# loads: nothing is reported to analytics or written beside the save.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DISPLAY=:59999 --unset=WAYLAND_DISPLAY
                        --unset=SDL_VIDEODRIVER ${BROVANA} play --data-dir ${WORK}/data8b
                        --assets ${SOURCE}/assets
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "brovana: no display: set DISPLAY, or use --headless\n$")
  message(FATAL_ERROR "play on a display that is not there: exit ${rc}\n${out}\n${err}")
endif()
foreach(written saves_DataGameState preferences.json analytics.jsonl)
  if(EXISTS ${WORK}/data8b/${written})
    message(FATAL_ERROR "play on a display that is not there wrote ${written}")
  endif()
endforeach()

# The editor: a level file it cannot open, and no display, are one line each and exit 2.
file(WRITE ${WORK}/notlevel.json "[1, 2]")
foreach(bad "${WORK}/missing.json" "${WORK}/notlevel.json")
  expect_exit(2 edit ${bad} --data-dir ${WORK}/data9 --assets ${SOURCE}/assets)
  if(NOT LAST_ERR MATCHES "^brovana: [^\n]*json: [^\n]*\n$")
    message(FATAL_ERROR "edit ${bad}: unclear error: ${LAST_ERR}")
  endif()
endforeach()
expect_no_display("brovana: no display: the editor needs a window (set DISPLAY)\n"
                  edit --data-dir ${WORK}/data10 --assets ${SOURCE}/assets)
