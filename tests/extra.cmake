# End-to-end tests of the application window: the real program under Xvfb, driven by WebKitWebDriver.
if(TARGET vemra-ostley)
  find_program(OSTLEY_XVFB_RUN xvfb-run REQUIRED)
  find_program(OSTLEY_WEBKIT_DRIVER WebKitWebDriver REQUIRED)
  find_program(OSTLEY_DBUS_RUN_SESSION dbus-run-session REQUIRED)
  find_program(OSTLEY_PYTHON3 python3 REQUIRED)

  # A window test starves when it shares the machine with the parallel unit tests: WebKit then
  # takes a slow page for a hung one, and a quit races its own deadline. Each runs on its own.
  function(ostley_window_test name script timeout)
    add_test(NAME e2e.${name}
      COMMAND ${OSTLEY_XVFB_RUN} -a -s "-screen 0 1400x900x24"
              ${OSTLEY_DBUS_RUN_SESSION} ${OSTLEY_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${script}
              $<TARGET_FILE:vemra-ostley> ${CMAKE_SOURCE_DIR}/test-output)
    set_tests_properties(e2e.${name} PROPERTIES TIMEOUT ${timeout} LABELS e2e RUN_SERIAL TRUE)
  endfunction()

  # The window, the embedded page, the bridge and the navigation guard.
  ostley_window_test(app_window app_e2e.py 240)
  # The page's frame: the credential gate, the sign-in screen and the four appearances.
  ostley_window_test(page_frame page_e2e.py 240)
  # Sign-in against a loopback stand-in of the sign-in service: browser and device code, the
  # account chip and card, sign-out.
  ostley_window_test(signin signin_e2e.py 300)
  # The main road: a task started from the home composer against the real back end and the
  # stand-in agent, its approval and decision answered, the transcript reloaded, its work applied.
  ostley_window_test(road road_e2e.py 300)
  # A task in the project folder itself, answered from the main window and its own window at once:
  # the second answer is told it came too late; nothing to apply; discarding empties the task window.
  ostley_window_test(road_folder road_folder_e2e.py 300)
  # Task windows and quitting: a saved window reopens at its place, the page opens one, the session's
  # end quits through the quit handling and the next start reopens the window.
  ostley_window_test(task_windows task_windows_e2e.py 240)
  # Cloning from the first-run steps: a local bare repository through a file URL, into the default
  # clone folder, and on to the task step.
  ostley_window_test(clone clone_e2e.py 240)
  # The new-project dialog from the sidebar and the home screen: its create and open tabs with the
  # desktop's picker cancelled, a local clone, a stalled clone's progress and cancel, a folder that exists.
  ostley_window_test(new_project new_project_e2e.py 300)
  # Task pages through the preview scheme: a registered page with its stylesheet and image shown in
  # frames over the window, its script kept from running, hidden and outside files refused.
  ostley_window_test(preview preview_e2e.py 180)
  # The task page's side panel over a task that works a plan: the live board, the finished board,
  # the Plan tab and its hand-off marked reviewed, Changes with the task's real diff.
  ostley_window_test(task_panel task_panel_e2e.py 300)
  # The task page's Preview tab over a small Vite project: the app found, its dev server started with
  # Run and shown live in the frame, stopped again; the page in Files through the preview scheme.
  ostley_window_test(preview_pane preview_pane_e2e.py 240)
  # The task page's Checks tab over a finished task in a safe copy: a project's gates file waits for
  # the user's confirmation, then one gate passes and one fails for real, and a retry passes it.
  ostley_window_test(checks checks_e2e.py 300)
  # The Checks tab's Quality section over the stand-in's ledger: a missing scanner offered with its
  # commands, installed through a stand-in pipx once the user says yes, and the scan run again.
  ostley_window_test(quality quality_e2e.py 300)
  # The main window's background checker: a task never opened has its tests run in its safe copy and
  # its verdict in the sidebar, and its page shows that run without running it again.
  ostley_window_test(background_checks background_checks_e2e.py 300)
  # The Plan tab's spec check over the stand-in's validator: the view with its boards, a clarification,
  # a change request and an approval, each sent and the view read again.
  ostley_window_test(spec spec_e2e.py 240)
  # The project page: a task running, the live region hearing it finish, the branch switcher with
  # its consent, a safe copy discarded and brought back, another applied.
  ostley_window_test(project_page project_page_e2e.py 360)
  # The project page's clean-up over real worktrees: old copies archived and their folders removed
  # after a yes, their work in archive refs; a copy moved from the old location; the plan run.
  ostley_window_test(cleanup cleanup_e2e.py 300)
  # The workspace map of four real repositories linked by a package, a compose file and an API
  # address: the graph, the links, the cards, and a repository focused by mouse and keyboard.
  ostley_window_test(workspace_map workspace_map_e2e.py 240)
  # Parallel runs against the stand-in coordinator: a run of three lanes resumed from its card, a lane
  # paused and resumed, a lane's question answered, a lane and the run stopped, the flow board.
  ostley_window_test(parallel_runs parallel_runs_e2e.py 300)
  # History over more than 500 own sessions and the two other tools' transcripts: paging, the
  # filter, a transcript that runs none of its markup, trash and undo, a fork, an ended task found.
  ostley_window_test(history history_e2e.py 300)
  # Explore: the tree, the viewer, an ask answered with a citation that opens the viewer at its
  # line, an answer exported as a document, and a task's file peek.
  ostley_window_test(explore explore_e2e.py 300)
  # The project page's GitHub chip and the Setup dialog's deploy and credentials, against the stand-in
  # agent: sign-in with the device code, publish and push; credentials saved at once; a production
  # deploy approved, a preview one denied, and the rollback of a build the live URL does not serve.
  ostley_window_test(project_actions project_actions_e2e.py 300)
  # The Setup dialog's toolchain panel: a Ruby project missing Bundler, the exact command shown, its
  # fix run through a stand-in installer with the output streaming in, and the tool ready afterwards.
  ostley_window_test(toolchain toolchain_e2e.py 240)
  # The main road as a new user meets it, at the window's minimum size: no keyring, then a key and
  # the first-run steps' first task, the agent missing and then installed, the access menu, a long
  # status, the sidebar's Tools, the glyphs, one dot colour and the tasks' own windows.
  ostley_window_test(new_user new_user_e2e.py 360)
  # A fresh machine: the start command's agent choice falls back to the build's demo agent with one
  # line, and the first task runs with it.
  ostley_window_test(fresh_start fresh_start_e2e.py 180)
  # The window's layout at 1400 x 900 and 900 px wide, dark and light: the task header, the panel's
  # tabs, the sidebar's Mission Control and Tools, the danger button's contrast, the narrow rail and
  # the stacked task view.
  ostley_window_test(layout layout_e2e.py 360)
  # Settings and Help against a loopback stand-in of the service: the isolation chip, settings saved
  # through the back end, a shortcut rebound, the search timed, both themes, a restart, Reset.
  ostley_window_test(settings settings_e2e.py 300)
  # Knowledge, Council, Reviews and the service cards against a loopback stand-in of the service: a
  # search, a memory trace, a path the allow-list refuses, a deliberation, a real working-diff review.
  ostley_window_test(knowledge knowledge_e2e.py 300)
  # The Browser preview of a real server on 127.0.0.1, on [::1] and as localhost: each shows in the frame.
  ostley_window_test(preview_loopback preview_loopback_e2e.py 180)
  # A restart: a finished task keeps its time, a task the program's close interrupted reads as
  # paused by it, not stopped by the user, and a task no longer listed leads to History.
  ostley_window_test(restart restart_e2e.py 240)
  # Whether a project's code and docs may go to the code index: asked on the project page before
  # anything is sent, refused by the back end meanwhile, kept by it and changed with the page's switches.
  ostley_window_test(upload_consent upload_consent_e2e.py 240)
  # One copy per home folder: a second launch hands over to the running one and ends; no task is lost.
  ostley_window_test(single_instance single_instance_e2e.py 180)
  # Mission Control over tasks of two projects: their order, and an approval, a decision and a
  # reply answered from the tiles reaching the agents.
  ostley_window_test(mission mission_e2e.py 300)
  # The update control, the gate and what's new: the notes once after an update and from Help, the
  # download gate below the service's floor opening the maker's page, the install gate, and an offer
  # installed with its progress and a restart.
  ostley_window_test(update update_e2e.py 360)
  # The classic layout: switched on and back without a reload, its welcome, a task started on its
  # board and answered inline, its Diff and Validation tabs, its work applied, the sessions list.
  ostley_window_test(classic classic_e2e.py 300)
  # A project's architecture: the manifest cards with a field confirmed through the tooling, and the
  # lenses of Explore from the landscape to an element's evidence against the service's snapshot,
  # STALE against the real HEAD, with the drift, a symptom's debug path and the view saved as SVG and PNG.
  ostley_window_test(architecture architecture_e2e.py 300)
endif()
