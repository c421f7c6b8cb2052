/*
 * Parses a command line against a fixed table of subcommands and runs the chosen one. Main handles
 * general help and version first, finds the command by exact name, then walks the remaining
 * arguments, sorting them into flags, valued options (the command's own plus the shared line
 * options) and positional operands, and checks the operand count before calling the command with a
 * Context. Commands build their device line through LineFromOptions, which layers the settings
 * file section under the command-line values, validates the result and sets the port library's
 * process-wide network timeouts. ParseInteger is the shared range check behind every numeric
 * option.
 */
#include <cstdlib>
#include <iostream>
#include <map>

#include "cli.h"
#include "commands.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "portlib/net_port.h"
#include "settings_ini.h"

namespace cli {
namespace {

// Printed after a command's own usage whenever --help follows the command name.
const char kLineHelp[] =
    "Параметры линии (по умолчанию из файла настроек, раздел [связь]):\n"
    "  -p, --port ИМЯ     имя из списка портов, /dev/... или COMn; шлюз Ethernet:\n"
    "                     tcp://УЗЕЛ[:ПОРТ] - Modbus TCP (порт по умолчанию 502),\n"
    "                     rtu+tcp://УЗЕЛ:ПОРТ - кадры RTU через прозрачный шлюз;\n"
    "                     scan, read и backup принимают несколько --port и опрашивают\n"
    "                     линии одновременно\n"
    "  -a, --address N    адрес прибора 1..247\n"
    "  -b, --baud B       4800, 9600, 19200, 38400, 57600 или 115200\n"
    "  --parity P         паритет: нет, нечёт или чёт (или 0, 1, 2)\n"
    "  --stop-bits S      1 или 2\n"
    "  --timeout МС       сколько ждать ответа (по умолчанию - по скорости)\n"
    "  --retries N        повторить чтение до N раз после потерянного или испорченного\n"
    "                     ответа (по умолчанию 0; записи не повторяются)\n"
    "  --net-allowance МС прибавка к ожиданию ответа через шлюз Ethernet (по умолчанию 100)\n"
    "  --connect-timeout МС  сколько ждать соединения со шлюзом (по умолчанию 2000)\n"
    "  --settings ФАЙЛ    файл настроек вместо ~/.config/r740tm.ini\n";

// One subcommand: run gets the Context and parsed Options; valued names take a value, flags must
// not; the positional bounds are checked by Main after parsing.
struct Command {
  const char* name;
  int (*run)(const Context&, const Options&);
  std::set<std::string> valued;  // besides the line options
  // A flag given as --name=value is refused rather than ignored.
  std::set<std::string> flags;
  // Main refuses any count outside minPositional..maxPositional, e.g. backup needs exactly one
  // operand and diff exactly two.
  size_t minPositional;
  size_t maxPositional;
  const char* usage;
};

// Built once on first call as a function-local static; Main scans it in order by exact name, and
// each name appears once.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"scan",
       Scan,
       {"from", "to"},
       {"all-speeds", "json", "csv"},
       0,
       0,
       "r740tm-cli scan [--baud B | --all-speeds] [--from A --to B] [--json | --csv]\n"
       "                [параметры линии]\n"
       "  Опрашивает каждый адрес (1..247, если не сказано иное) на одной скорости или на\n"
       "  всех шести и перечисляет ответившие приборы: адрес, скорость, паритет и стопбиты,\n"
       "  записанные в приборе, имя и версию.\n"
       "  С несколькими --port линии опрашиваются одновременно; в таблице (JSON, CSV) у\n"
       "  каждого прибора - его порт, а в конце - сколько приборов на каждой линии.\n"
       "  Через шлюз Ethernet скорость линии задаёт шлюз: каждый адрес опрашивается один\n"
       "  раз (--all-speeds не действует), в таблице - шлюз и скорость, записанная в\n"
       "  приборе. Ответ шлюза \"прибор не ответил\" (0x0B) - то же, что молчание; адреса,\n"
       "  к которым у шлюза нет пути (0x0A), называются.\n"
       "  Если связь прервалась, поиск соединяется заново и продолжается; если связь не\n"
       "  вернулась, выводится найденное, названы неопрошенные адреса, код выхода 1.\n"},
      {"read",
       Read,
       {},
       {"json", "csv"},
       0,
       0,
       "r740tm-cli read [--json | --csv] [параметры линии]\n"
       "  Читает весь прибор: конфигурацию, калибровку, ШИМ и их пределы, линию и пересылку\n"
       "  UART2, измеренные значения, имя и версию. В JSON значение, которое не число\n"
       "  (NaN, бесконечность), - null, а рядом \"raw\" - два слова регистра.\n"
       "  С несколькими --port читает прибор по --address на каждой линии одновременно:\n"
       "  в тексте у каждого строка \"порт:\", в JSON - массив с \"port\", в CSV - столбец\n"
       "  port.\n"},
      {"backup",
       Backup,
       {},
       {},
       1,
       1,
       "r740tm-cli backup ФАЙЛ|- [параметры линии]\n"
       "r740tm-cli backup КАТАЛОГ --port ПОРТ --port ПОРТ... [параметры линии]\n"
       "  Сохраняет всю конфигурацию прибора с его именем, версией и временем в текстовый\n"
       "  файл JSON; - пишет на стандартный вывод. ФАЙЛ - обычный файл или новое имя:\n"
       "  символьная ссылка, канал или устройство отвергаются. Значение вне пределов\n"
       "  регистра (стёртая EEPROM читается как 0xFFFF) сохраняется как прочитано и\n"
       "  помечается; тогда backup завершается с кодом 1, файл записан, а restore такие\n"
       "  поля не пишет.\n"
       "  С несколькими --port читает прибор на каждой линии одновременно и кладёт копии в\n"
       "  КАТАЛОГ, каждую в файл по имени порта (tcp://10.0.0.5:502 -> tcp_10.0.0.5_502.json).\n"},
      {"restore",
       Restore,
       {},
       {"dry-run", "keep-line", "any-version", "with-calibration", "force"},
       1,
       1,
       "r740tm-cli restore ФАЙЛ [--dry-run] [--keep-line] [--with-calibration] [--force]\n"
       "                   [--any-version] [параметры линии]\n"
       "  Записывает каждый регистр, который отличается от копии, настройки линии RS-485\n"
       "  последними; печатает каждую запись, как только она подтверждена, читает её для\n"
       "  проверки и останавливается на первом отказе или потерянном ответе. Каждый запуск\n"
       "  заканчивается итогом на стандартном выводе ошибок: сколько записей сделано, запись\n"
       "  с неизвестным состоянием, сохранены ли изменённые ШИМ в EEPROM (HR 7 = 85) и на\n"
       "  какой линии прибор отвечает теперь.\n"
       "  Калибровка (HR 12-15 - точки входа, HR 16-27 - ШИМ) принадлежит одному прибору и\n"
       "  остаётся такой, как в приборе; помеченные в копии поля не пишутся. Прежде чем\n"
       "  прибор перейдёт на другой адрес или скорость, эта линия опрашивается; если там\n"
       "  кто-то отвечает, восстановление отвергается.\n"
       "  --dry-run           перечислить записи и то, что остаётся, ничего не записывая\n"
       "  --keep-line         оставить адрес, скорость, паритет и стопбиты RS-485 прибора\n"
       "  --with-calibration  записать и HR 12-27: только чтобы вернуть прибору его\n"
       "                      собственную копию (серийного номера нет, проверить нельзя)\n"
       "  --force             писать, даже если новый адрес или скорость заняты\n"
       "  --any-version       принять копию другой версии программы прибора\n"
       "  SIGINT или SIGTERM завершают его после текущего обмена, с итогом.\n"},
      {"diff",
       Diff,
       {},
       {"keep-line", "with-calibration"},
       2,
       2,
       "r740tm-cli diff ФАЙЛ|--device ФАЙЛ|--device [--keep-line] [--with-calibration]\n"
       "                [параметры линии]\n"
       "  Перечисляет по именам регистры, которые различаются у двух копий или у копии и\n"
       "  прибора. Как и restore, не сравнивает калибровку (HR 12-27) без\n"
       "  --with-calibration и линию RS-485 с --keep-line.\n"
       "  Коды выхода как у diff(1): 0 различий нет, 1 есть различия, 2 ошибка (неверный\n"
       "  вызов, отвергнутая копия, прибор не ответил).\n"},
      {"monitor",
       Monitor,
       {"seconds", "packet", "params"},
       {},
       0,
       0,
       "r740tm-cli monitor [--seconds N] [--packet K] [--params A,B,C] [параметры линии]\n"
       "  Принимает выход UART2 на порту монитора (по умолчанию из раздела [Uart2]) в\n"
       "  течение N секунд и печатает каждый разобранный пакет. Значения пакета для МИ\n"
       "  зависят от вида пакета K (0..4) и, для вида 4, от номеров параметров; без\n"
       "  --packet они читаются из передающего прибора: адрес из --address, иначе из\n"
       "  раздела [Uart2], на основном порту (--device-port, иначе из [связь]).\n"},
      {"commission",
       Commission,
       {"to-address", "from-address", "from-baud", "serial",         "log",        "points",
        "settle",     "reads",        "limit",     "apply",          "references", "engineer",
        "ambient",    "dir",          "tag",       "source",         "meter",      "rule",
        "interval",   "approver",     "stage",     "level-tolerance"},
       {"verify", "any-version"},
       1,
       1,
       "r740tm-cli commission ШАБЛОН --to-address N [--from-address A] [--from-baud B]\n"
       "                      [--serial НОМЕР] [--log ФАЙЛ] [--verify] [--any-version]\n"
       "                      [параметры линии]\n"
       "  Настраивает один новый прибор партии: находит его на заводской линии (адрес\n"
       "  --from-address, по умолчанию 1, скорость --from-baud, по умолчанию 9600, паритет\n"
       "  нет и 1 стопбит, если не сказано иное), опрашивает новый адрес N и отказывает,\n"
       "  если там кто-то отвечает (ничего не записано), записывает отличия от ШАБЛОНА -\n"
       "  копии, сохранённой backup, - кроме калибровки (HR 12-27 остаются свои у каждого\n"
       "  прибора), переводит прибор на адрес N (скорость, паритет и стопбиты - из\n"
       "  шаблона), читает там всю конфигурацию и сравнивает: различий быть не должно.\n"
       "  Повреждённый шаблон или не копия отвергается с названием поля и причиной до\n"
       "  обращения к прибору. Если прибор перестал отвечать, сказано, какие записи\n"
       "  сделаны и на какой линии он может быть.\n"
       "  Один прибор за вызов; партию ведёт сценарий (см. справку, \"Пакетная настройка\").\n"
       "  --serial НОМЕР      заводской номер прибора для журнала и протокола\n"
       "  --log ФАЙЛ          добавить строку в журнал: время, заводской номер, прежняя\n"
       "                      линия, новый адрес, шаблон, результат, причина, протокол;\n"
       "                      CSV через \";\", для имени *.json - JSON, объект на строку.\n"
       "                      Журнал открывается до обращения к прибору\n"
       "  --verify            после настройки - проверка точности на новом адресе, как\n"
       "                      verify, с его параметрами (--apply, --points, --source,\n"
       "                      --meter, --rule, --dir...); нужен --serial; эти\n"
       "                      параметры проверяются до обращения к прибору; номер\n"
       "                      протокола - в журнал\n"
       "  --any-version       принять шаблон другой версии программы прибора\n"
       "  SIGINT или SIGTERM останавливают настройку после текущего обмена; сказано, какие\n"
       "  записи сделаны, строка журнала записывается.\n"
       "  Коды выхода: 0 прибор настроен (и годен, с --verify), 1 прибор не найден, адрес\n"
       "  занят, прибор перестал отвечать, не совпал с шаблоном или не прошёл проверку,\n"
       "  2 неверный вызов, отвергнутый шаблон или журнал.\n"},
      {"verify",
       Verify,
       {"points",  "settle", "reads",    "limit",    "apply",    "references", "engineer",
        "ambient", "dir",    "serial",   "tag",      "source",   "meter",      "level-tolerance",
        "rule",    "stage",  "as-found", "interval", "approver", "list"},
       {"json"},
       0,
       0,
       "r740tm-cli verify --serial НОМЕР [--tag МЕСТО] [--source НОМЕР] [--meter НОМЕР]\n"
       "                  [--points N] [--settle МС] [--reads N] [--limit %]\n"
       "                  [--level-tolerance %] [--rule simple|guard-band]\n"
       "                  [--stage as-found|as-left] [--as-found ФАЙЛ] [--interval МЕС]\n"
       "                  [--apply КОМАНДА] [--references ФАЙЛ] [--engineer ИМЯ]\n"
       "                  [--approver ИМЯ] [--ambient ТЕКСТ] [--dir КАТАЛОГ] [параметры линии]\n"
       "r740tm-cli verify --list НОМЕР [--json] [--dir КАТАЛОГ]\n"
       "  Проверка точности после калибровки: читает конфигурацию прибора, предлагает N\n"
       "  точек (2..11, по умолчанию 5: 0, 25, 50, 75, 100 % диапазона входа), в каждой\n"
       "  читает входной сигнал и оба выходных тока --reads раз (по умолчанию 5) за\n"
       "  --settle мс (по умолчанию 2000) и сравнивает с ожидаемым по диапазонам: приведённая\n"
       "  погрешность (разность / диапазон * 100 %) против класса --limit (по умолчанию\n"
       "  0.5 %); точка с разбросом больше класса - нестабильна.\n"
       "  --serial: заводской номер прибора (обязателен: по нему названы протокол и его\n"
       "  файлы и ведётся история), --tag: место установки.\n"
       "  --source и --meter: заводские номера эталонного источника и измерителя из списка\n"
       "  эталонов в файле настроек (раздел [эталоны]: тип, номер, свидетельство, срок\n"
       "  действия, неопределённость и дискретность для мА, В, мВ); эталон с истёкшим сроком\n"
       "  не принимается. Заключение о соответствии даётся, только когда в каждой точке\n"
       "  есть показания эталона для обоих выходов, иначе протокол - самоконтроль прибора.\n"
       "  Точка, где входной сигнал прибора отличается от заданного больше чем на\n"
       "  --level-tolerance % диапазона (по умолчанию 2), не оценивается: уровень не подан.\n"
       "  Для каждой точки считается расширенная неопределённость U (k = 2); --rule\n"
       "  guard-band: годен при |погрешность| <= класс - U, не годен при > класс + U, между\n"
       "  ними - не определено; simple (по умолчанию): годен при |погрешность| <= класс.\n"
       "  --stage: as-found - до настройки, as-left - после (по умолчанию); --as-found ФАЙЛ\n"
       "  берёт в протокол проверку до настройки из прежнего протокола того же прибора.\n"
       "  --interval: месяцев до следующей проверки (по умолчанию 12).\n"
       "  Уровень подаёт --apply КОМАНДА (запускается без оболочки, последний аргумент -\n"
       "  уровень в единицах входа; R740_VERIFY_PERCENT и R740_VERIFY_UNIT - процент и\n"
       "  единица) или оператор, нажимая Enter; затем он вводит показания эталона\n"
       "  для выходов 1 и 2 (\"-\" - пропустить; Enter - без них). --references ФАЙЛ:\n"
       "  показания эталона строками ПРОЦЕНТ,ВЫХОД1,ВЫХОД2.\n"
       "  Без этих параметров точки, выдержка, отсчёты, класс, допуск уровня, правило,\n"
       "  интервал, поверитель и утвердивший берутся из раздела [проверка] файла\n"
       "  настроек, который хранит окно программы.\n"
       "  Протокол (JSON, CSV и PDF) - в КАТАЛОГ, по умолчанию $XDG_DATA_HOME/r740tm/protocols\n"
       "  (~/.local/share/...), по заводскому номеру и номеру протокола; номер берётся\n"
       "  из счётчика в этом каталоге и не повторяется. --list НОМЕР: прежние протоколы\n"
       "  прибора, новые первыми, с наибольшей погрешностью. Код выхода 0 - соответствует\n"
       "  классу, 1 - нет, не определено, самоконтроль, проверка прервана или прибор не\n"
       "  ответил, 2 - неверный вызов.\n"},
  };
  return commands;
}

// Printed by --version and -V.
constexpr const char* kVersion = "1.0.0";

// Main sends this to standard output when help is asked for, and to standard error after a missing
// or unknown command.
void GeneralHelp(std::ostream& out) {
  out << "r740tm-cli: преобразователь R740ТМ из командной строки\n"
         "вызов: r740tm-cli КОМАНДА [параметры]   (r740tm-cli КОМАНДА --help - подробно)\n"
         "       r740tm-cli --version\n"
         "команды: scan, read, backup, restore, diff, monitor, verify, commission\n"
         "параметры: --имя значение или --имя=значение; -p, -a, -b - это --port, --address,\n"
         "--baud\n"
         "коды выхода:\n"
         "  0    успех; diff: различий нет\n"
         "  1    ошибка прибора или линии; restore отвергнут, потому что прибор перешёл бы\n"
         "       на занятую линию; backup с полями вне пределов (файл записан);\n"
         "       diff: есть различия; commission: прибор не настроен (адрес занят,\n"
         "       прибор не найден или перестал отвечать)\n"
         "  2    неверный вызов, отвергнутый файл копии, шаблон, журнал или место записи;\n"
         "       diff: ошибка\n"
         "  130  restore или commission прерваны SIGINT, 143 - SIGTERM (после текущего\n"
         "       обмена)\n";
}

// Accepted by every command besides its own valued set; LineFromOptions and the commands read them
// from Options::values.
const std::set<std::string> kLineValued = {
    "port",        "address", "baud",    "parity",        "stop-bits",      "settings",
    "device-port", "timeout", "retries", "net-allowance", "connect-timeout"};

// "1..247".
std::string AddressSpan() {
  // Built from the register table's bounds, so the message follows the table.
  return std::to_string(regtable::kFirstAddress) + ".." + std::to_string(regtable::kLastAddress);
}

}  // namespace

// strtol in base 10; empty text, trailing characters ("12x") and values outside min..max are
// refused, and *value is left untouched. strtol skips leading whitespace, so " 5" passes; an
// overflow clamps to the long limits and then fails the range check. For example, --retries 11
// with max 10 gives the usage error.
Failure ParseInteger(const std::string& name, const std::string& text, long min, long max,
                     long* value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < min || v > max) {
    return {kExitUsage, "--" + name + ": нужно число " + std::to_string(min) + ".." +
                            std::to_string(max) + ", а не \"" + text + "\""};
  }
  *value = v;
  return {};
}

// The line is reset, filled from the settings file section, then overridden by command-line
// values, and the final result is validated whatever its source. The network allowance and connect
// timeout are set on every call that gets that far, defaulting when not given.
Failure LineFromOptions(const Options& options, const std::string& section, LineSettings* line,
                        std::ostream* notes) {
  *line = LineSettings{};
  IniData ini;
  const auto settings = options.values.find("settings");
  const std::string path =
      settings != options.values.end() ? settings->second : DefaultSettingsPath();
  const auto& values = options.values;
  // A missing default settings file is not an error: built-in defaults apply. An unreadable file
  // named with --settings is a usage error.
  if (!ReadIniFile(path, &ini)) {
    if (settings != options.values.end()) {
      return {kExitUsage, "файл настроек " + path + " не читается (нужен обычный файл)"};
    }
    // Only defaults the command line does not override are listed: with -p given, the note names
    // address 1, 9600 baud, no parity and 1 stop bit. It is written only when notes is non-null.
    static const char* const kDefaults[][2] = {{"port", "порт COM1"},
                                               {"address", "адрес 1"},
                                               {"baud", "9600 бод"},
                                               {"parity", "паритет нет"},
                                               {"stop-bits", "1 стопбит"}};
    std::string defaulted;
    for (const auto& d : kDefaults) {
      if (!values.count(d[0])) defaulted += std::string(defaulted.empty() ? "" : ", ") + d[1];
    }
    if (notes && !defaulted.empty()) {
      *notes << "r740tm-cli: файла настроек " << path << " нет; по умолчанию: " << defaulted
             << "\n";
    }
  }
  // If the file was not read, ini is empty here and the line keeps its LineSettings defaults.
  LinkFromIni(ini, section, line);
  long v = 0;
  Failure f;
  long iniAddress = 0;
  // The window keeps the address in 8 bits; a wrapped 257 must not reach address 1.
  const char* addressKey = settings::kLine.address.name;
  // Checked only without --address, because a command-line address replaces the file's value
  // anyway.
  if (!values.count("address") && IniInteger(ini, section, addressKey, &iniAddress) &&
      (iniAddress < regtable::kFirstAddress || iniAddress > regtable::kLastAddress)) {
    return {kExitUsage, "в файле настроек " + path + " [" + section + "] " + addressKey + "=" +
                            std::to_string(iniAddress) + ": это не адрес " + AddressSpan()};
  }
  // With several --port, values holds the last one given, while options.ports keeps them all in
  // order.
  if (values.count("port")) line->port = values.at("port");
  if (values.count("address")) {
    if ((f = ParseInteger("address", values.at("address"), regtable::kFirstAddress,
                          regtable::kLastAddress, &v))
            .failed())
      return f;
    // v is already within the address range, so it fits in uint8_t.
    line->address = static_cast<uint8_t>(v);
  }
  if (values.count("baud")) {
    // The range here only catches junk; SpeedToCode below decides whether the speed is supported,
    // for file values too.
    if ((f = ParseInteger("baud", values.at("baud"), 1, 10000000, &v)).failed()) return f;
    line->baud = static_cast<uint32_t>(v);
  }
  if (values.count("parity")) {
    const std::string& p = values.at("parity");
    const regtable::ParityName* parity = nullptr;
    // A parity matches by its option word, its text, its item text or its number; the message
    // below lists the texts and 0, 1, 2.
    for (const regtable::ParityName& n : regtable::kParities) {
      // The English spellings stay for scripts written before the Russian ones.
      if (p == n.option || p == n.text || p == n.itemText || p == std::to_string(n.value)) {
        parity = &n;
      }
    }
    if (!parity) {
      return {kExitUsage, std::string("--parity: паритет ") + regtable::kParities[0].text + ", " +
                              regtable::kParities[1].text + " или " + regtable::kParities[2].text +
                              " (0, 1, 2), а не \"" + p + "\""};
    }
    line->parity = parity->value;
  }
  if (values.count("stop-bits")) {
    if ((f = ParseInteger("stop-bits", values.at("stop-bits"), 1, 2, &v)).failed()) return f;
    line->stopBits = static_cast<uint8_t>(v);
  }
  if (values.count("timeout")) {
    if ((f = ParseInteger("timeout", values.at("timeout"), 1, 60000, &v)).failed()) return f;
    line->timeoutMs = static_cast<uint32_t>(v);
  }
  if (values.count("retries")) {
    if ((f = ParseInteger("retries", values.at("retries"), 0, 10, &v)).failed()) return f;
    line->retries = static_cast<int>(v);
  }
  // Process-wide, as the port library keeps them; each run sets both.
  long allowance = 100, connect = 2000;
  // Either parse failure returns before both setters, so a bad value leaves the port library's
  // settings as they were.
  if (values.count("net-allowance") &&
      (f = ParseInteger("net-allowance", values.at("net-allowance"), 0, 60000, &allowance))
          .failed()) {
    return f;
  }
  if (values.count("connect-timeout") &&
      (f = ParseInteger("connect-timeout", values.at("connect-timeout"), 1, 60000, &connect))
          .failed()) {
    return f;
  }
  SetNetworkAllowance(static_cast<uint32_t>(allowance));
  SetConnectTimeout(static_cast<uint32_t>(connect));
  // SpeedToCode returns 0 for a speed outside the table: --baud 14400 passes ParseInteger above
  // but is refused here, as is a bad speed from the settings file.
  if (SpeedToCode(line->baud) == 0) {
    return {kExitUsage, "скорость " + std::to_string(line->baud) +
                            " не из 4800, 9600, 19200, 38400, 57600, 115200"};
  }
  // This catches an out-of-range address from defaults or LinkFromIni, since line->address is 8
  // bits and can hold 0 or 248..255.
  if (line->address < regtable::kFirstAddress || line->address > regtable::kLastAddress) {
    return {kExitUsage, "адрес " + std::to_string(line->address) + " не из " + AddressSpan()};
  }
  // Parity and stop bits may still come from the settings file, so they are checked again here.
  if (line->parity >= regtable::kParityCount)
    return {kExitUsage, "паритет " + std::to_string(line->parity) + " не из 0.." +
                            std::to_string(regtable::kParityCount - 1)};
  if (line->stopBits < 1 || line->stopBits > 2) {
    return {kExitUsage, "стопбит " + std::to_string(line->stopBits) + ": не 1 и не 2"};
  }
  return {};
}

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         bool terminal) {
  // The one-stream form reads what the user types from std::cin.
  return Main(args, out, err, terminal, std::cin);
}

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal,
         std::istream& in) {
  // No arguments is a usage error, so help goes to standard error with exit 2; asking for help
  // gives standard output and 0.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    GeneralHelp(args.empty() ? err : out);
    return args.empty() ? kExitUsage : kExitOk;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    out << "r740tm-cli " << kVersion << "\n";
    return kExitOk;
  }
  const Command* command = nullptr;
  for (const Command& c : Commands()) {
    if (args[0] == c.name) command = &c;
  }
  if (!command) {
    err << "r740tm-cli: неизвестная команда \"" << args[0] << "\"\n";
    GeneralHelp(err);
    return kExitUsage;
  }
  Options options;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // --help wins only once it is reached: "backup --bogus --help" fails on --bogus first.
    if (a == "--help" || a == "-h") {
      out << command->usage << kLineHelp;
      return kExitOk;
    }
    // Only diff takes --device as an operand; any other command reports it as an unknown option.
    if (a == "--device" && std::string(command->name) == "diff") {
      options.positional.push_back(a);
      continue;
    }
    static const std::map<std::string, std::string> kShort = {
        {"-p", "port"}, {"-a", "address"}, {"-b", "baud"}};
    // Short forms match exactly: "-p=x" is neither short nor "--", so it becomes a positional
    // operand, as do "--" alone and other single-dash words.
    const bool isShort = kShort.count(a) != 0;
    if (isShort || (a.size() > 2 && a.compare(0, 2, "--") == 0)) {
      std::string name = isShort ? kShort.at(a) : a.substr(2);
      const size_t eq = name.find('=');
      // The value splits off at the first '=': "--baud=19200" gives the name baud and the value
      // 19200.
      const bool inlineValue = !isShort && eq != std::string::npos;
      const std::string given = inlineValue ? name.substr(eq + 1) : std::string();
      if (inlineValue) name.erase(eq);
      // Flags are looked up before valued options, so a name in both sets acts as a flag.
      if (command->flags.count(name)) {
        if (inlineValue) {
          err << "r740tm-cli " << command->name << ": --" << name << " - без значения\n";
          return kExitUsage;
        }
        options.flags.insert(name);
      } else if (command->valued.count(name) || kLineValued.count(name)) {
        // The next argument is taken as the value even when it starts with "--": "--port
        // --address" sets the port to "--address".
        if (!inlineValue && i + 1 >= args.size()) {
          err << "r740tm-cli " << command->name << ": " << a << " - нужно значение\n";
          return kExitUsage;
        }
        // A repeated option overwrites the earlier value, except that each --port is also appended
        // to ports for multi-port commands.
        options.values[name] = inlineValue ? given : args[++i];
        if (name == "port") options.ports.push_back(options.values[name]);
      } else {
        err << "r740tm-cli " << command->name << ": неизвестный параметр " << a << "\n"
            << command->usage;
        return kExitUsage;
      }
      continue;
    }
    options.positional.push_back(a);
  }
  // The count is checked only after every argument has been sorted, so options may come before or
  // after the operands.
  if (options.positional.size() < command->minPositional ||
      options.positional.size() > command->maxPositional) {
    err << "r740tm-cli " << command->name << ": неверное число аргументов\n" << command->usage;
    return kExitUsage;
  }
  return command->run(Context{out, err, terminal, &in}, options);
}

}  // namespace cli
