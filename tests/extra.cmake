# End-to-end test of the application window: the real program under Xvfb, driven by WebKitWebDriver.
if(TARGET vemra-ostley)
  find_program(OSTLEY_XVFB_RUN xvfb-run REQUIRED)
  find_program(OSTLEY_WEBKIT_DRIVER WebKitWebDriver REQUIRED)
  find_program(OSTLEY_DBUS_RUN_SESSION dbus-run-session REQUIRED)
  find_program(OSTLEY_PYTHON3 python3 REQUIRED)
  add_test(NAME e2e.app_window
    COMMAND ${OSTLEY_XVFB_RUN} -a -s "-screen 0 1400x900x24"
            ${OSTLEY_DBUS_RUN_SESSION} ${OSTLEY_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/app_e2e.py
            $<TARGET_FILE:vemra-ostley> ${CMAKE_SOURCE_DIR}/test-output)
  set_tests_properties(e2e.app_window PROPERTIES TIMEOUT 240 LABELS e2e)
  # The page's frame: the credential gate, the sign-in screen and the four appearances.
  add_test(NAME e2e.page_frame
    COMMAND ${OSTLEY_XVFB_RUN} -a -s "-screen 0 1400x900x24"
            ${OSTLEY_DBUS_RUN_SESSION} ${OSTLEY_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/page_e2e.py
            $<TARGET_FILE:vemra-ostley> ${CMAKE_SOURCE_DIR}/test-output)
  set_tests_properties(e2e.page_frame PROPERTIES TIMEOUT 240 LABELS e2e)
  # Sign-in against a loopback stand-in of the sign-in service: browser and device code, the
  # account chip and card, sign-out.
  add_test(NAME e2e.signin
    COMMAND ${OSTLEY_XVFB_RUN} -a -s "-screen 0 1400x900x24"
            ${OSTLEY_DBUS_RUN_SESSION} ${OSTLEY_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/signin_e2e.py
            $<TARGET_FILE:vemra-ostley> ${CMAKE_SOURCE_DIR}/test-output)
  set_tests_properties(e2e.signin PROPERTIES TIMEOUT 300 LABELS e2e)
  # The main road: a task started from the home composer against the real back end and the
  # stand-in agent, its approval and decision answered, the transcript reloaded, its work applied.
  add_test(NAME e2e.road
    COMMAND ${OSTLEY_XVFB_RUN} -a -s "-screen 0 1400x900x24"
            ${OSTLEY_DBUS_RUN_SESSION} ${OSTLEY_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/road_e2e.py
            $<TARGET_FILE:vemra-ostley> ${CMAKE_SOURCE_DIR}/test-output)
  set_tests_properties(e2e.road PROPERTIES TIMEOUT 300 LABELS e2e)
  # Task windows and quitting: a saved window reopens at its place, the page opens one, the session's
  # end quits through the quit handling and the next start reopens the window.
  add_test(NAME e2e.task_windows
    COMMAND ${OSTLEY_XVFB_RUN} -a -s "-screen 0 1400x900x24"
            ${OSTLEY_DBUS_RUN_SESSION} ${OSTLEY_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/task_windows_e2e.py
            $<TARGET_FILE:vemra-ostley> ${CMAKE_SOURCE_DIR}/test-output)
  set_tests_properties(e2e.task_windows PROPERTIES TIMEOUT 240 LABELS e2e)
  # A window test starves when it shares the machine with the parallel unit tests: WebKit then
  # takes a slow page for a hung one, and a quit races its own deadline. Each runs on its own.
  set_tests_properties(e2e.app_window e2e.page_frame e2e.signin e2e.road e2e.task_windows PROPERTIES RUN_SERIAL TRUE)
endif()
