# Precompiled headers: the Qt and standard headers most files of one kind of
# target read, parsed once for that kind rather than once per file. GCC only:
# clang refuses a header precompiled under other definitions, and the one clang
# build (the fuzz targets) makes few objects. The service has none: GCC 12
# reports its false array-bounds warnings inside std::string when the standard
# headers come precompiled, and most of its time is in its own templates.
option(AMBERVALE_PCH "precompile the headers most files include" ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(AMBERVALE_PCH OFF)
endif()

set(AMBERVALE_PCH_std <algorithm> <functional> <memory> <optional> <string> <utility> <vector>)
set(AMBERVALE_PCH_qt_core ${AMBERVALE_PCH_std}
  <QObject> <QString> <QStringList> <QByteArray> <QList> <QHash> <QMap> <QSet> <QVariant> <QPointer>
  <QJsonDocument> <QJsonObject> <QJsonArray> <QJsonValue> <QDateTime> <QTimer> <QUrl> <QRegularExpression>
  <QFile> <QDir> <QFileInfo> <QCryptographicHash> <QCoreApplication> <QLocale>)
set(AMBERVALE_PCH_qt_widgets ${AMBERVALE_PCH_qt_core}
  <QWidget> <QApplication> <QLabel> <QPushButton> <QLineEdit> <QComboBox> <QCheckBox> <QListWidget>
  <QTabWidget> <QScrollArea> <QFrame> <QLayout> <QBoxLayout> <QMessageBox> <QPainter> <QPixmap> <QImage>
  <QIcon> <QEvent> <QKeyEvent> <QAccessible> <QClipboard> <QGuiApplication> <QScreen>)
# The test programs: QtTest (which brings the whole of Qt Core) and, for those
# that drive screens, the widgets.
set(AMBERVALE_PCH_test_core <QtTest> <QSignalSpy> <QTemporaryDir> <QProcess> ${AMBERVALE_PCH_qt_core})
set(AMBERVALE_PCH_test_widgets ${AMBERVALE_PCH_test_core} ${AMBERVALE_PCH_qt_widgets})

# A target of its own kind: its own precompiled header.
#   ambervale_precompile(<target> <kind>)       kind: qt_core, qt_widgets
function(ambervale_precompile target kind)
  if(AMBERVALE_PCH)
    target_precompile_headers(${target} PRIVATE ${AMBERVALE_PCH_${kind}})
  endif()
endfunction()

# Many small targets of one kind (the test programs): one header, precompiled
# once in a target made for it, <name>, whose link libraries bring the same Qt
# modules and so the same definitions; the others reuse it.
#   ambervale_shared_pch(<name> <kind> <libs>...)   makes the host
#   ambervale_reuse_pch(<target> <name>)            reuses its header
function(ambervale_shared_pch name kind)
  if(NOT AMBERVALE_PCH OR TARGET ${name})
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/${name}.cpp CONTENT "// Holds the ${kind} precompiled header.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${AMBERVALE_PCH_${kind}})
endfunction()
function(ambervale_reuse_pch target name)
  if(AMBERVALE_PCH AND TARGET ${name})
    target_precompile_headers(${target} REUSE_FROM ${name})
    # A test's own moc output is nearly always empty: reading the header would cost it seconds.
    get_target_property(_dir ${target} BINARY_DIR)
    set_source_files_properties(${_dir}/${target}_autogen/mocs_compilation.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # A header precompiled under other definitions is read as text instead:
    # slower, never wrong, so it warns without failing a -Werror build.
    target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
  endif()
endfunction()
