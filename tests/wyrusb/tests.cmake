# The WYRUSB adapter tests. The suites that use the named semaphore "wyrusb_semaphore" run
# one at a time (they remove the name before and after), apart from everything else.
brenmoor_test_dir(wyrusb LIBS brenmoor_tool brenmoor_sim
  VARIANT "WyrusbSemaphore*" RESOURCE_LOCK wyrusb_semaphore
  VARIANT "-WyrusbSemaphore*")
