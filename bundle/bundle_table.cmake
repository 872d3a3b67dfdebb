# The bundle table's rows, in table order, for the build: printed by bundle_table_cmake from
# bundle/bundle_table.h. Do not edit; run the program and check its output in.
set(PREINSTALLER_BUNDLE_TYPE FILE)
set(PREINSTALLER_BUNDLE_RESOURCES Test1 Test2 Test3 Test4 Test5 Test6 Test7 Test8 Test9 Test10)
set(PREINSTALLER_BUNDLE_NAMES Zandro.ex_ Archiver.dl_ Zandro.ch_ Mailer.ex_ Actions.ex_ ReadMe.txt Terms.txt Shortcut.ico Setup.ex_ Setup.lst)
set(PREINSTALLER_BUNDLE_FORMS Compressed Compressed Compressed Compressed Compressed Plain Plain Plain Compressed Plain)
