// The built user guide, read back with poppler: it opens, has its pictures and chapters,
// and names every status text and port error the tool can show.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "link/link.h"
#include "portlib/portlib.h"

namespace {

std::string Command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) ADD_FAILURE() << "failed: " << command;
  return out;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Quotes dropped and every run of blanks and line ends made one blank, so that a text is
// found however the page broke its lines.
std::string Normalized(const std::string& text) {
  std::string out;
  bool blank = true;
  for (char c : text) {
    if (c == '"') continue;
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (space) {
      if (!blank) out += ' ';
      blank = true;
    } else {
      out += c;
      blank = false;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class GuidePdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    text_ = new std::string(
        Normalized(Command("pdftotext -enc UTF-8 " + Quoted(R740_GUIDE_PDF) + " -")));
  }
  static void TearDownTestSuite() {
    delete text_;
    text_ = nullptr;
  }
  static bool Has(const std::string& piece) {
    return text_->find(Normalized(piece)) != std::string::npos;
  }
  static std::string* text_;
};
std::string* GuidePdf::text_ = nullptr;

TEST_F(GuidePdf, OpensAsPdfWithPagesTitleAndPictures) {
  const std::string info = Command("pdfinfo " + Quoted(R740_GUIDE_PDF));
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages:\\s+(\\d+)"))) << info;
  EXPECT_GE(std::stoi(pages[1]), 15);
  EXPECT_NE(info.find("Справка по R740ТМ"), std::string::npos) << info;

  // One line per picture after the two header lines; the window, its pages, the search, a
  // failed request and the about box.
  const std::string images = Command("pdfimages -list " + Quoted(R740_GUIDE_PDF));
  size_t lines = 0;
  for (char c : images) lines += c == '\n';
  EXPECT_GE(lines, 2u + 7u) << images;
}

TEST_F(GuidePdf, HasTheChaptersAnEngineerFollows) {
  for (const char* heading : {"Содержание",
                              "Подключение адаптера USB RS-485",
                              "Первый запуск и файл настроек",
                              "Поиск прибора",
                              "Чтение и периодический опрос",
                              "Настройка входа, выходов и шкалы",
                              "Параметры линии: смена без потери прибора",
                              "Калибровка входа",
                              "Калибровка выходов ШИМ",
                              "Диапазоны скважности",
                              "Пакетная настройка",
                              "Проверка выхода UART2",
                              "Тренировка без прибора: симулятор",
                              "Неисправности и сообщения",
                              "dialout",
                              "а4 -> в Eprom",
                              "поиск номера",
                              "поиск скорости",
                              "поиск прибора",
                              "?есть ответ"}) {
    EXPECT_TRUE(Has(heading)) << heading;
  }
  EXPECT_TRUE(Has("Файлы конфигурации"));
}

// Every text of the status table, from the tool's own table, so a new status cannot be left out.
TEST_F(GuidePdf, NamesEveryStatusText) {
  int named = 0;
  for (uint32_t status = 0; status <= 0xFFFF; ++status) {
    const std::string text = StatusTexts(static_cast<uint16_t>(status));
    if (text.empty()) continue;
    ++named;
    EXPECT_TRUE(Has(text)) << status << ": [" << text << "]";
  }
  EXPECT_EQ(named, 23);
}

// The fixed words of a port error text: what stands around the port name, the numbers and
// the parity word.
std::vector<std::string> FixedWords(const std::string& text) {
  std::vector<std::string> pieces;
  const std::regex variable("[?0-9,:]+| (нет|нечёт|чёт) ");
  for (auto it = std::sregex_token_iterator(text.begin(), text.end(), variable, -1);
       it != std::sregex_token_iterator(); ++it) {
    const std::string piece = Normalized(it->str());
    if (piece.size() > 3) pieces.push_back(piece);
  }
  return pieces;
}

// Every port error text (the codes above the last named one give the catch-all text).
TEST_F(GuidePdf, NamesEveryPortError) {
  for (uint32_t code = kPortNoName; code <= kPortAlreadyOpen + 1; ++code) {
    const std::string text = err_initPort(code);
    for (const std::string& piece : FixedWords(text)) {
      EXPECT_TRUE(Has(piece)) << code << ": [" << piece << "] of [" << text << "]";
    }
  }
}

// The message boxes and log lines a user meets when something is wrong.
TEST_F(GuidePdf, NamesTheMessagesOfTheTool) {
  for (const char* message :
       {"ошибка инициализации порта:", "список портов пуст", "ошибка номера порта",
        "выберите скорость ", "введите значение", "ошибка преобразования значения",
        "не поступали данные по Uart2", " сначала выбрать Табло", "сначала выберите МИ ",
        "не отвечает ни один номер из 1..247", "перестал отвечать", "скорость адреса", "потеряна",
        "восстановлена", "укажите адрес шлюза",
        "Скорость линии за сетевым шлюзом задаётся на самом шлюзе"}) {
    EXPECT_TRUE(Has(message)) << message;
  }
}

}  // namespace
