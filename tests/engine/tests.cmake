tarvel_add_test(test_engine
  SOURCES
    engine/fake_driver.cpp
    engine/exchange_test.cpp
    engine/transfers_test.cpp
    engine/concurrency_test.cpp
    engine/resync_test.cpp
  LABELS concurrency)
