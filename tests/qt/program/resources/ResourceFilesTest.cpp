/*
 * Reads the application manifest as XML, collects the settings it declares and compares them with
 * the expected values. One pass over the start tags fills the variables, and the checks follow
 * only once the parser has reported no error.
 */
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace pravelo {
namespace {

// Windows refuses to start a program whose manifest is malformed, and no Windows build runs here.
TEST(ResourceFilesTest, ManifestIsWellFormedAndDeclaresTheWindowsSettings) {
    QFile file(QStringLiteral(PRAVELO_RESOURCES_DIR "/pravelo.manifest"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.errorString().toStdString();
    QXmlStreamReader xml(&file);

    // An element that is absent leaves its string empty, and the comparison below then fails.
    QString dpiAware, dpiAwareness, level, commonControls;
    QSet<QString> supportedOs;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // This is the local name without a namespace prefix, so the prefixes chosen in the
        // manifest do not matter.
        const auto name = xml.name();
        const auto attrs = xml.attributes();
        if (name == u"dpiAware")
            dpiAware = xml.readElementText();
        else if (name == u"dpiAwareness")
            dpiAwareness = xml.readElementText();
        else if (name == u"requestedExecutionLevel")
            level = attrs.value(QStringLiteral("level")).toString();
        else if (name == u"assemblyIdentity" &&
                 attrs.value(QStringLiteral("name")) == u"Microsoft.Windows.Common-Controls")
            commonControls = attrs.value(QStringLiteral("version")).toString();
        else if (name == u"supportedOS")
            supportedOs.insert(attrs.value(QStringLiteral("Id")).toString().toLower());
    }
    // atEnd() also turns true on a parse error, so a malformed file leaves the loop early and is
    // caught here.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();

    EXPECT_EQ(dpiAware, "true/pm");
    EXPECT_EQ(dpiAwareness, "PerMonitorV2");
    EXPECT_EQ(level, "asInvoker");
    EXPECT_EQ(commonControls, "6.0.0.0");
    const QSet<QString> vistaTo10 = {
        QStringLiteral("{e2011457-1546-43c5-a5fe-008deee3d3f0}"), // Vista
        QStringLiteral("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), // 7
        QStringLiteral("{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"), // 8
        QStringLiteral("{1f676c76-80e1-4239-95bb-83d0f6d0da78}"), // 8.1
        QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), // 10
    };
    // Sets are compared, so a missing id and an extra one both fail, while order, letter case and
    // repeats do not count.
    EXPECT_EQ(supportedOs, vistaTo10);
}

} // namespace
} // namespace pravelo
