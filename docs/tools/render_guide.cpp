// Renders the user guide from Markdown to PDF with Qt's text engine: a table of contents
// with page numbers, the pictures scaled to the text width, page numbers at the foot.
//   r740tm-guide-render SOURCE.md PICTURE_DIR OUTPUT.pdf
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QVector>
#include <cstdio>
#include <memory>

namespace {

constexpr char kTocMarker[] = "[[toc]]";

struct Heading {
  int level;
  QString text;
  int position;  // of its block in the document
};

void Fail(const QString& message) {
  std::fprintf(stderr, "r740tm-guide-render: %s\n", qPrintable(message));
  std::exit(1);
}

QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) Fail(QStringLiteral("cannot read %1").arg(path));
  return QString::fromUtf8(file.readAll());
}

// Pictures are named by file in the source; they come from the picture directory and are
// drawn no wider than the text.
void LoadPictures(QTextDocument& doc, const QString& pictureDir, qreal textWidth) {
  QTextCursor cursor(&doc);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat format = fragment.charFormat().toImageFormat();
      const QString name = format.name();
      QImage image(QDir(pictureDir).filePath(name));
      if (image.isNull()) Fail(QStringLiteral("no picture %1 in %2").arg(name, pictureDir));
      doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
      // Pictures are taken at twice the screen's scale; half their size is their natural one.
      qreal width = image.width() / 2.0;
      qreal height = image.height() / 2.0;
      if (width > textWidth) {
        height *= textWidth / width;
        width = textWidth;
      }
      format.setWidth(width);
      format.setHeight(height);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(format);
    }
  }
}

// The first column of a table names things (a status, a message, a key): it gets the width of
// its longest name, up to 40 % of the text, so that a name is not broken across lines.
void KeepNamesWhole(QTextTable* table, const QFont& font, qreal textWidth) {
  const QFontMetricsF metrics(font);
  qreal needed = 0;
  for (int row = 0; row < table->rows(); ++row) {
    const QTextTableCell cell = table->cellAt(row, 0);
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    needed = qMax(needed, metrics.horizontalAdvance(cursor.selectedText()) * 1.1 + 16);
  }
  QVector<QTextLength> widths(table->columns(), QTextLength(QTextLength::VariableLength, 0));
  widths[0] = QTextLength(QTextLength::PercentageLength, qMin(40.0, 100.0 * needed / textWidth));
  QTextTableFormat format = table->format();
  format.setColumnWidthConstraints(widths);
  table->setFormat(format);
}

// Chapters start on a new page; tables get thin rules and some padding.
void Style(QTextDocument& doc, qreal textWidth) {
  bool first = true;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    if (format.headingLevel() == 1) {
      if (!first) {
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(block).setBlockFormat(format);
      }
      first = false;
    }
    if (format.headingLevel() >= 1) {
      format.setTopMargin(format.headingLevel() == 1 ? 6 : 14);
      format.setBottomMargin(6);
      QTextCursor(block).setBlockFormat(format);
    }
  }
  for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
    QTextTable* table = qobject_cast<QTextTable*>(frame);
    if (!table) continue;
    QTextTableFormat format = table->format();
    format.setBorder(0.5);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(120, 120, 120));
    format.setBorderCollapse(true);
    format.setCellPadding(3);
    format.setCellSpacing(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setHeaderRowCount(1);
    table->setFormat(format);
    KeepNamesWhole(table, doc.defaultFont(), textWidth);
    for (int column = 0; column < table->columns(); ++column) {
      QTextTableCell cell = table->cellAt(0, column);
      QTextCharFormat header = cell.format();
      header.setBackground(QColor(225, 232, 242));
      cell.setFormat(header);
    }
  }
}

QVector<Heading> Headings(const QTextDocument& doc) {
  QVector<Heading> out;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const int level = block.blockFormat().headingLevel();
    if (level == 1 || level == 2) out.push_back({level, block.text(), block.position()});
  }
  return out;
}

// QTextDocument::print lays the document out on the device's page with margins of 2 cm in
// units of 96 per inch; the same layout on a copy gives the page of each position.
constexpr int kPrintMargin = int((2 / 2.54) * 96);

QVector<int> PagesOf(const QTextDocument& doc, QPagedPaintDevice& device,
                     const QVector<int>& positions) {
  std::unique_ptr<QTextDocument> copy(doc.clone());
  copy->documentLayout()->setPaintDevice(&device);
  QTextFrameFormat frame = copy->rootFrame()->frameFormat();
  frame.setMargin(kPrintMargin);
  copy->rootFrame()->setFrameFormat(frame);
  const QSizeF page(device.width(), device.height());
  copy->setPageSize(page);
  QVector<int> pages;
  for (int position : positions) {
    const QTextBlock block = copy->findBlock(position);
    const qreal top = copy->documentLayout()->blockBoundingRect(block).top();
    pages.push_back(int(top / page.height()) + 1);
  }
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 4)
    Fail(QStringLiteral("usage: r740tm-guide-render SOURCE.md PICTURE_DIR OUTPUT.pdf"));
  const QString source = QString::fromLocal8Bit(argv[1]);
  const QString pictureDir = QString::fromLocal8Bit(argv[2]);
  const QString output = QString::fromLocal8Bit(argv[3]);

  QString markdown = ReadText(source);
  if (!markdown.contains(QLatin1String(kTocMarker)))
    Fail(QStringLiteral("no %1 in the source").arg(kTocMarker));

  // The table of contents: one line per chapter and section (the title excepted) with a
  // placeholder for its page number, filled in once the pages are known.
  QTextDocument probe;
  probe.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
  QStringList tocLines;
  const QVector<Heading> probeHeadings = Headings(probe);
  for (const Heading& h : probeHeadings) {
    if (&h == &probeHeadings.front() || h.text == QStringLiteral("Содержание")) continue;
    tocLines << QStringLiteral("%1%2 \u2026 @@PAGE@@")
                    .arg(h.level == 2 ? QStringLiteral("\u2003\u2003") : QString(), h.text);
  }
  markdown.replace(QLatin1String(kTocMarker), tocLines.join(QStringLiteral("  \n")));

  QTextDocument doc;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(10);
  doc.setDefaultFont(font);
  doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
  doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Справка по R740ТМ"));

  QSaveFile file(output);
  if (!file.open(QIODevice::WriteOnly)) Fail(QStringLiteral("cannot write %1").arg(output));
  QPdfWriter writer(&file);
  writer.setTitle(QStringLiteral("Справка по R740ТМ"));
  writer.setCreator(QStringLiteral("r740tm"));
  writer.setResolution(300);
  // print() puts 2 mm on a device without margins; set them so that the layout here matches.
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter));

  // Text width in the document's own units (pixels at 96 per inch), as print lays it out.
  const qreal textWidth = (210.0 - 2 * 2.0) / 25.4 * 96.0 - 2 * kPrintMargin;
  LoadPictures(doc, pictureDir, textWidth - 4);
  Style(doc, textWidth);

  // Fill in the page numbers of the headings below the table of contents.
  const QVector<Heading> headings = Headings(doc);
  QVector<int> positions;
  for (const Heading& h : headings) {
    if (&h == &headings.front() || h.text == QStringLiteral("Содержание")) continue;
    positions.push_back(h.position);
  }
  const QVector<int> pages = PagesOf(doc, writer, positions);
  QTextCursor cursor(&doc);
  for (int i = 0; i < pages.size(); ++i) {
    cursor = doc.find(QStringLiteral("@@PAGE@@"), cursor);
    if (cursor.isNull()) Fail(QStringLiteral("table of contents shorter than the headings"));
    cursor.insertText(QString::number(pages[i]));
  }
  if (!doc.find(QStringLiteral("@@PAGE@@")).isNull())
    Fail(QStringLiteral("table of contents longer than the headings"));

  doc.print(&writer);
  if (!file.commit()) Fail(QStringLiteral("cannot write %1").arg(output));
  return 0;
}
