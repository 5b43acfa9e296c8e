/*
 * Constant tables of translated field names and unit lists, one per language, and a checker that
 * compares one of them with the field table. Each Translation array is wrapped by a Language row
 * in kLanguages, and a caller hands one such row together with the field rows to CheckLanguage.
 * The checker works in three passes: over the entries, over the fields, then over pairs of unit
 * lists. The later passes depend on the earlier ones, since they dereference lookups and index
 * units without testing again. Nothing here allocates or keeps state: text is held as views, and
 * the functions are constexpr, so they can run in a constant expression or at run time.
 */
#pragma once

// The field names and unit lists of the field table in other languages, for
// the language file the hosts read beside the module (avfields.lng, written
// at build time by packaging/write_lng.cpp). The module itself never reads this:
// the host swaps the names it shows, and keeps naming fields and units in
// English wherever it saves them.
//
// A language is one section of the file, named by the host's code for it.
// Its entries are keyed by a field name or by a unit list exactly as the
// field table has them; every field name and every distinct unit list needs
// one entry, and a translated unit list has as many units as the original
// (a host ignores one that has not). CheckLanguage finds a missing, unknown
// or miscounted entry; the program that writes the file runs it and fails
// the build.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "extract/field_table.h"

namespace avf {

// One key of a section (a field name or a unit list) and what the host shows
// in its place.
struct Translation {
  // For a unit list the key is the whole bar-separated string and not one unit of it, so a list is
  // translated as a block and its units are matched by position. The views own nothing; here they
  // point at string literals or field table constants, which live as long as the program. An entry
  // built from a temporary string would dangle.
  std::string_view key;
  std::string_view text;  // UTF-8
};

// Ties a section name to its entries without copying them. The span refers to an array that must
// outlive this object, which holds for the namespace-scope tables below because they have static
// storage.
struct Language {
  std::string_view code;  // the section name: the host's code for the language
  std::string_view name;  // in English, for people reading the table
  // The order of entries has no effect on whether a language passes, because lookups go by key. It
  // only decides which fault is reported first when there are several.
  std::span<const Translation> entries;
};

namespace field_translations {

// These four aliases serve as keys in the language tables, so an edit to a unit list in the field
// table changes the key in the tables along with it. The translated text does not follow: adding a
// unit makes the counts differ and gives kUnitCount until each language is extended. Field names
// are spelled out as literals instead, so renaming a field there turns the old literal into
// kUnknownKey.
inline constexpr std::string_view kBitrate = field_table::kBitrateUnits;
inline constexpr std::string_view kSamplingRate = field_table::kSamplingRateUnits;
// This list and the audio one have units in common, which is what kUnitMismatch is about. German,
// for example, starts both with "Name|Info|Version|Profil"; changing "Info" in one list alone
// would make the two disagree. Units are matched by position, so if the field table reorders a
// list, the translated lists need the same reordering; a count of 12 stays 12 and says nothing
// about order.
inline constexpr std::string_view kVideoDetails = field_table::kVideoFormatDetails;
inline constexpr std::string_view kAudioDetails = field_table::kAudioFormatDetails;

// The codes are those Double Commander maps its own languages to (de, fr,
// pt_BR, zh_CN, ...), which follow Total Commander's language file names.
// Unit symbols stay where a language's media tools keep them (kbps, Hz);
// acronyms of format settings (BVOP, CABAC, SBR, ...) stay in every one.

inline constexpr Translation kGerman[] = {
    {"duration", "Dauer"},
    {"audio codec", "Audio-Codec"},
    {"video codec", "Video-Codec"},
    {"overall bitrate", "Gesamtbitrate"},
    {"video bitrate", "Video-Bitrate"},
    {"audio bitrate", "Audio-Bitrate"},
    {"audio bitrate mode", "Audio-Bitratenmodus"},
    {"audio channels", "Audio-Kanäle"},
    {"audio sampling rate", "Audio-Abtastrate"},
    {"width", "Breite"},
    {"height", "Höhe"},
    {"frame size", "Bildgröße"},
    {"depth", "Bittiefe"},
    {"aspect ratio", "Seitenverhältnis"},
    {"frame rate", "Bildrate"},
    {"video format", "Video-Format"},
    {"audio format", "Audio-Format"},
    {"video encoded library", "Video-Encoder-Bibliothek"},
    {"video encoded library settings", "Video-Encoder-Einstellungen"},
    {"general format", "Dateiformat"},
    {"video title", "Video-Titel"},
    {"encoded date", "Kodierungsdatum"},
    {"recorded date", "Aufnahmedatum"},
    {kBitrate, "Bit/s|kbit/s|Mbit/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "Name|Info|Version|Profil|BVOP|QPel|GMC|Matrix|Matrixdaten|CABAC|Referenzbilder|Pulldown"},
    {kAudioDetails,
     "Name|Info|Version|Profil|SBR|PS|Floor|Hersteller|Byte-Reihenfolge|Vorzeichen|Kennlinie|ITU"},
};

// The video list is split over two literals, which the compiler joins with nothing between them.
// The bar after CABAC therefore has to stay: without it "CABACimages de référence" would be one
// unit, and the list would have 11 units instead of 12. A second bar at the start of the next
// literal would give 13, one of them empty.
inline constexpr Translation kFrench[] = {
    {"duration", "durée"},
    {"audio codec", "codec audio"},
    {"video codec", "codec vidéo"},
    {"overall bitrate", "débit global"},
    {"video bitrate", "débit vidéo"},
    {"audio bitrate", "débit audio"},
    {"audio bitrate mode", "mode de débit audio"},
    {"audio channels", "canaux audio"},
    {"audio sampling rate", "fréquence d'échantillonnage audio"},
    {"width", "largeur"},
    {"height", "hauteur"},
    {"frame size", "taille de l'image"},
    {"depth", "profondeur de bits"},
    {"aspect ratio", "format d'image"},
    {"frame rate", "fréquence d'images"},
    {"video format", "format vidéo"},
    {"audio format", "format audio"},
    {"video encoded library", "bibliothèque d'encodage vidéo"},
    {"video encoded library settings", "paramètres d'encodage vidéo"},
    {"general format", "format du fichier"},
    {"video title", "titre vidéo"},
    {"encoded date", "date d'encodage"},
    {"recorded date", "date d'enregistrement"},
    {kBitrate, "bit/s|kbit/s|Mbit/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "nom|info|version|profil|BVOP|QPel|GMC|matrice|données de matrice|CABAC|"
     "images de référence|pulldown"},
    {kAudioDetails,
     "nom|info|version|profil|SBR|PS|floor|fabricant|ordre des octets|signe|loi|ITU"},
};

// The shared detail units have to be written alike in both lists. "información" is spelled out in
// the video list, so the audio list can't shorten it to "info" without causing kUnitMismatch.
inline constexpr Translation kSpanish[] = {
    {"duration", "duración"},
    {"audio codec", "códec de audio"},
    {"video codec", "códec de vídeo"},
    {"overall bitrate", "tasa de bits total"},
    {"video bitrate", "tasa de bits de vídeo"},
    {"audio bitrate", "tasa de bits de audio"},
    {"audio bitrate mode", "modo de tasa de bits de audio"},
    {"audio channels", "canales de audio"},
    {"audio sampling rate", "frecuencia de muestreo de audio"},
    {"width", "ancho"},
    {"height", "alto"},
    {"frame size", "tamaño de fotograma"},
    {"depth", "profundidad de bits"},
    {"aspect ratio", "relación de aspecto"},
    {"frame rate", "velocidad de fotogramas"},
    {"video format", "formato de vídeo"},
    {"audio format", "formato de audio"},
    {"video encoded library", "biblioteca de codificación de vídeo"},
    {"video encoded library settings", "ajustes de codificación de vídeo"},
    {"general format", "formato del archivo"},
    {"video title", "título del vídeo"},
    {"encoded date", "fecha de codificación"},
    {"recorded date", "fecha de grabación"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "nombre|información|versión|perfil|BVOP|QPel|GMC|matriz|datos de matriz|CABAC|"
     "fotogramas de referencia|pulldown"},
    {kAudioDetails,
     "nombre|información|versión|perfil|SBR|PS|floor|fabricante|orden de bytes|signo|ley|ITU"},
};

// Apostrophes and blanks within a text, as in "rapporto d'aspetto", pass the check because
// SafeText looks for them only at the first and last byte.
inline constexpr Translation kItalian[] = {
    {"duration", "durata"},
    {"audio codec", "codec audio"},
    {"video codec", "codec video"},
    {"overall bitrate", "bitrate complessivo"},
    {"video bitrate", "bitrate video"},
    {"audio bitrate", "bitrate audio"},
    {"audio bitrate mode", "modalità bitrate audio"},
    {"audio channels", "canali audio"},
    {"audio sampling rate", "frequenza di campionamento audio"},
    {"width", "larghezza"},
    {"height", "altezza"},
    {"frame size", "dimensione fotogramma"},
    {"depth", "profondità di bit"},
    {"aspect ratio", "rapporto d'aspetto"},
    {"frame rate", "frequenza fotogrammi"},
    {"video format", "formato video"},
    {"audio format", "formato audio"},
    {"video encoded library", "libreria di codifica video"},
    {"video encoded library settings", "impostazioni di codifica video"},
    {"general format", "formato del file"},
    {"video title", "titolo video"},
    {"encoded date", "data di codifica"},
    {"recorded date", "data di registrazione"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "nome|info|versione|profilo|BVOP|QPel|GMC|matrice|dati matrice|CABAC|"
     "fotogrammi di riferimento|pulldown"},
    {kAudioDetails,
     "nome|info|versione|profilo|SBR|PS|floor|produttore|ordine dei byte|segno|legge|ITU"},
};

// Brazil and Portugal have separate tables because the media terms differ: "taxa de bits" here is
// "débito binário" there, "quadro" is "fotograma" and "arquivo" is "ficheiro". A correction in one
// table is not automatically right for the other.
inline constexpr Translation kPortugueseBrazil[] = {
    {"duration", "duração"},
    {"audio codec", "codec de áudio"},
    {"video codec", "codec de vídeo"},
    {"overall bitrate", "taxa de bits geral"},
    {"video bitrate", "taxa de bits do vídeo"},
    {"audio bitrate", "taxa de bits do áudio"},
    {"audio bitrate mode", "modo da taxa de bits do áudio"},
    {"audio channels", "canais de áudio"},
    {"audio sampling rate", "taxa de amostragem do áudio"},
    {"width", "largura"},
    {"height", "altura"},
    {"frame size", "tamanho do quadro"},
    {"depth", "profundidade de bits"},
    {"aspect ratio", "proporção de tela"},
    {"frame rate", "taxa de quadros"},
    {"video format", "formato de vídeo"},
    {"audio format", "formato de áudio"},
    {"video encoded library", "biblioteca de codificação do vídeo"},
    {"video encoded library settings", "configurações de codificação do vídeo"},
    {"general format", "formato do arquivo"},
    {"video title", "título do vídeo"},
    {"encoded date", "data de codificação"},
    {"recorded date", "data de gravação"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "nome|info|versão|perfil|BVOP|QPel|GMC|matriz|dados da matriz|CABAC|"
     "quadros de referência|pulldown"},
    {kAudioDetails,
     "nome|info|versão|perfil|SBR|PS|floor|fabricante|ordem dos bytes|sinal|lei|ITU"},
};

// Several texts, such as "duração" and "largura", equal the Brazilian ones. That is no kSameName
// fault, since CheckLanguage sees one language at a time and compares names only within it.
inline constexpr Translation kPortuguesePortugal[] = {
    {"duration", "duração"},
    {"audio codec", "codec de áudio"},
    {"video codec", "codec de vídeo"},
    {"overall bitrate", "débito binário global"},
    {"video bitrate", "débito binário do vídeo"},
    {"audio bitrate", "débito binário do áudio"},
    {"audio bitrate mode", "modo do débito binário do áudio"},
    {"audio channels", "canais de áudio"},
    {"audio sampling rate", "frequência de amostragem do áudio"},
    {"width", "largura"},
    {"height", "altura"},
    {"frame size", "tamanho da imagem"},
    {"depth", "profundidade de bits"},
    {"aspect ratio", "proporção da imagem"},
    {"frame rate", "taxa de fotogramas"},
    {"video format", "formato de vídeo"},
    {"audio format", "formato de áudio"},
    {"video encoded library", "biblioteca de codificação do vídeo"},
    {"video encoded library settings", "definições de codificação do vídeo"},
    {"general format", "formato do ficheiro"},
    {"video title", "título do vídeo"},
    {"encoded date", "data de codificação"},
    {"recorded date", "data de gravação"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "nome|info|versão|perfil|BVOP|QPel|GMC|matriz|dados da matriz|CABAC|"
     "fotogramas de referência|pulldown"},
    {kAudioDetails,
     "nome|info|versão|perfil|SBR|PS|floor|fabricante|ordem dos bytes|sinal|lei|ITU"},
};

// Units are compared whole, so "matrix" and "matrixgegevens" count as two different units though
// one begins with the other. A unit may also stay as an English word, like "law" and "floor" here;
// the check asks for a non-empty unit and not for one that differs from the original.
inline constexpr Translation kDutch[] = {
    {"duration", "duur"},
    {"audio codec", "audiocodec"},
    {"video codec", "videocodec"},
    {"overall bitrate", "totale bitsnelheid"},
    {"video bitrate", "videobitsnelheid"},
    {"audio bitrate", "audiobitsnelheid"},
    {"audio bitrate mode", "audiobitsnelheidsmodus"},
    {"audio channels", "audiokanalen"},
    {"audio sampling rate", "audiobemonsteringsfrequentie"},
    {"width", "breedte"},
    {"height", "hoogte"},
    {"frame size", "beeldgrootte"},
    {"depth", "bitdiepte"},
    {"aspect ratio", "beeldverhouding"},
    {"frame rate", "beeldsnelheid"},
    {"video format", "videoformaat"},
    {"audio format", "audioformaat"},
    {"video encoded library", "video-encoderbibliotheek"},
    {"video encoded library settings", "video-encoderinstellingen"},
    {"general format", "bestandsformaat"},
    {"video title", "videotitel"},
    {"encoded date", "coderingsdatum"},
    {"recorded date", "opnamedatum"},
    {kBitrate, "bit/s|kbit/s|Mbit/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "naam|info|versie|profiel|BVOP|QPel|GMC|matrix|matrixgegevens|CABAC|referentiebeelden|"
     "pulldown"},
    {kAudioDetails,
     "naam|info|versie|profiel|SBR|PS|floor|fabrikant|bytevolgorde|teken|law|ITU"},
};

// The bitrate units run from the smallest to the largest, "b/s|kb/s|Mb/s", and have to keep that
// order. Swapping two of them would still count as 3 units while labelling values with the wrong
// one.
inline constexpr Translation kPolish[] = {
    {"duration", "czas trwania"},
    {"audio codec", "kodek audio"},
    {"video codec", "kodek wideo"},
    {"overall bitrate", "przepływność całkowita"},
    {"video bitrate", "przepływność wideo"},
    {"audio bitrate", "przepływność audio"},
    {"audio bitrate mode", "tryb przepływności audio"},
    {"audio channels", "kanały audio"},
    {"audio sampling rate", "częstotliwość próbkowania audio"},
    {"width", "szerokość"},
    {"height", "wysokość"},
    {"frame size", "rozmiar klatki"},
    {"depth", "głębia bitowa"},
    {"aspect ratio", "proporcje obrazu"},
    {"frame rate", "liczba klatek na sekundę"},
    {"video format", "format wideo"},
    {"audio format", "format audio"},
    {"video encoded library", "biblioteka kodująca wideo"},
    {"video encoded library settings", "ustawienia kodowania wideo"},
    {"general format", "format pliku"},
    {"video title", "tytuł wideo"},
    {"encoded date", "data kodowania"},
    {"recorded date", "data nagrania"},
    {kBitrate, "b/s|kb/s|Mb/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "nazwa|info|wersja|profil|BVOP|QPel|GMC|macierz|dane macierzy|CABAC|klatki odniesienia|"
     "pulldown"},
    {kAudioDetails,
     "nazwa|info|wersja|profil|SBR|PS|floor|producent|kolejność bajtów|znak|prawo|ITU"},
};

// The words "videa" and "zvuku" keep otherwise equal names apart. If both bitrates were shortened
// to "datový tok", CheckLanguage would return kSameName for whichever of the two fields stands
// later in the field table.
inline constexpr Translation kCzech[] = {
    {"duration", "délka"},
    {"audio codec", "kodek zvuku"},
    {"video codec", "kodek videa"},
    {"overall bitrate", "celkový datový tok"},
    {"video bitrate", "datový tok videa"},
    {"audio bitrate", "datový tok zvuku"},
    {"audio bitrate mode", "režim datového toku zvuku"},
    {"audio channels", "kanály zvuku"},
    {"audio sampling rate", "vzorkovací frekvence zvuku"},
    {"width", "šířka"},
    {"height", "výška"},
    {"frame size", "velikost snímku"},
    {"depth", "bitová hloubka"},
    {"aspect ratio", "poměr stran"},
    {"frame rate", "snímková frekvence"},
    {"video format", "formát videa"},
    {"audio format", "formát zvuku"},
    {"video encoded library", "knihovna kodéru videa"},
    {"video encoded library settings", "nastavení kodéru videa"},
    {"general format", "formát souboru"},
    {"video title", "název videa"},
    {"encoded date", "datum kódování"},
    {"recorded date", "datum nahrání"},
    {kBitrate, "b/s|kb/s|Mb/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "název|info|verze|profil|BVOP|QPel|GMC|matice|data matice|CABAC|referenční snímky|"
     "pulldown"},
    {kAudioDetails,
     "název|info|verze|profil|SBR|PS|floor|výrobce|pořadí bajtů|znaménko|zákon|ITU"},
};

// Close to the Czech table but not a copy: "snímky" and "snímku", or "údaje" and "data", differ,
// so texts can't be carried over from one to the other unread.
inline constexpr Translation kSlovak[] = {
    {"duration", "dĺžka"},
    {"audio codec", "kodek zvuku"},
    {"video codec", "kodek videa"},
    {"overall bitrate", "celkový dátový tok"},
    {"video bitrate", "dátový tok videa"},
    {"audio bitrate", "dátový tok zvuku"},
    {"audio bitrate mode", "režim dátového toku zvuku"},
    {"audio channels", "kanály zvuku"},
    {"audio sampling rate", "vzorkovacia frekvencia zvuku"},
    {"width", "šírka"},
    {"height", "výška"},
    {"frame size", "veľkosť snímky"},
    {"depth", "bitová hĺbka"},
    {"aspect ratio", "pomer strán"},
    {"frame rate", "snímková frekvencia"},
    {"video format", "formát videa"},
    {"audio format", "formát zvuku"},
    {"video encoded library", "knižnica kodéra videa"},
    {"video encoded library settings", "nastavenia kodéra videa"},
    {"general format", "formát súboru"},
    {"video title", "názov videa"},
    {"encoded date", "dátum kódovania"},
    {"recorded date", "dátum nahrania"},
    {kBitrate, "b/s|kb/s|Mb/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "názov|info|verzia|profil|BVOP|QPel|GMC|matica|údaje matice|CABAC|referenčné snímky|"
     "pulldown"},
    {kAudioDetails,
     "názov|info|verzia|profil|SBR|PS|floor|výrobca|poradie bajtov|znamienko|zákon|ITU"},
};

// Accented letters take more than one byte in UTF-8. The helpers work on bytes all the same,
// because no byte of a multi-byte character can equal an ASCII bar, blank or quote.
inline constexpr Translation kHungarian[] = {
    {"duration", "időtartam"},
    {"audio codec", "hangkodek"},
    {"video codec", "videókodek"},
    {"overall bitrate", "teljes bitráta"},
    {"video bitrate", "videó bitrátája"},
    {"audio bitrate", "hang bitrátája"},
    {"audio bitrate mode", "hang bitrátájának módja"},
    {"audio channels", "hangcsatornák"},
    {"audio sampling rate", "hang mintavételi frekvenciája"},
    {"width", "szélesség"},
    {"height", "magasság"},
    {"frame size", "képkockaméret"},
    {"depth", "bitmélység"},
    {"aspect ratio", "képarány"},
    {"frame rate", "képkockasebesség"},
    {"video format", "videóformátum"},
    {"audio format", "hangformátum"},
    {"video encoded library", "videókódoló könyvtár"},
    {"video encoded library settings", "videókódoló beállításai"},
    {"general format", "fájlformátum"},
    {"video title", "videó címe"},
    {"encoded date", "kódolás dátuma"},
    {"recorded date", "felvétel dátuma"},
    {kBitrate, "bit/s|kbit/s|Mbit/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "név|infó|verzió|profil|BVOP|QPel|GMC|mátrix|mátrixadatok|CABAC|referenciaképkockák|"
     "pulldown"},
    {kAudioDetails,
     "név|infó|verzió|profil|SBR|PS|floor|gyártó|bájtsorrend|előjel|törvény|ITU"},
};

// Here the unit symbols are translated too, "Гц|кГц" for instance, and the host shows these in
// place of the originals. The audio list ends with a literal holding only "ITU"; it is the twelfth
// unit because the literal before it closes with a bar.
inline constexpr Translation kRussian[] = {
    {"duration", "продолжительность"},
    {"audio codec", "аудиокодек"},
    {"video codec", "видеокодек"},
    {"overall bitrate", "общий битрейт"},
    {"video bitrate", "битрейт видео"},
    {"audio bitrate", "битрейт аудио"},
    {"audio bitrate mode", "режим битрейта аудио"},
    {"audio channels", "каналы аудио"},
    {"audio sampling rate", "частота дискретизации аудио"},
    {"width", "ширина"},
    {"height", "высота"},
    {"frame size", "размер кадра"},
    {"depth", "битовая глубина"},
    {"aspect ratio", "соотношение сторон"},
    {"frame rate", "частота кадров"},
    {"video format", "формат видео"},
    {"audio format", "формат аудио"},
    {"video encoded library", "библиотека кодирования видео"},
    {"video encoded library settings", "настройки кодирования видео"},
    {"general format", "формат файла"},
    {"video title", "название видео"},
    {"encoded date", "дата кодирования"},
    {"recorded date", "дата записи"},
    {kBitrate, "бит/с|кбит/с|Мбит/с"},
    {kSamplingRate, "Гц|кГц"},
    {kVideoDetails,
     "название|информация|версия|профиль|BVOP|QPel|GMC|матрица|данные матрицы|CABAC|"
     "опорные кадры|pulldown"},
    {kAudioDetails,
     "название|информация|версия|профиль|SBR|PS|floor|производитель|порядок байтов|знак|закон|"
     "ITU"},
};

// The unit symbols differ from the Russian ones in spelling, "біт/с" with the Ukrainian "і"
// against "бит/с". The two letters are different code points, so a text pasted from the Russian
// table would show the wrong word even where it looks similar.
inline constexpr Translation kUkrainian[] = {
    {"duration", "тривалість"},
    {"audio codec", "аудіокодек"},
    {"video codec", "відеокодек"},
    {"overall bitrate", "загальний бітрейт"},
    {"video bitrate", "бітрейт відео"},
    {"audio bitrate", "бітрейт аудіо"},
    {"audio bitrate mode", "режим бітрейту аудіо"},
    {"audio channels", "канали аудіо"},
    {"audio sampling rate", "частота дискретизації аудіо"},
    {"width", "ширина"},
    {"height", "висота"},
    {"frame size", "розмір кадру"},
    {"depth", "бітова глибина"},
    {"aspect ratio", "співвідношення сторін"},
    {"frame rate", "частота кадрів"},
    {"video format", "формат відео"},
    {"audio format", "формат аудіо"},
    {"video encoded library", "бібліотека кодування відео"},
    {"video encoded library settings", "налаштування кодування відео"},
    {"general format", "формат файлу"},
    {"video title", "назва відео"},
    {"encoded date", "дата кодування"},
    {"recorded date", "дата запису"},
    {kBitrate, "біт/с|кбіт/с|Мбіт/с"},
    {kSamplingRate, "Гц|кГц"},
    {kVideoDetails,
     "назва|інформація|версія|профіль|BVOP|QPel|GMC|матриця|дані матриці|CABAC|опорні кадри|"
     "pulldown"},
    {kAudioDetails,
     "назва|інформація|версія|профіль|SBR|PS|floor|виробник|порядок байтів|знак|закон|ITU"},
};

// "total bithastighet", "bithastighet för video", "bithastighet för ljud" and "bithastighetsläge
// för ljud" share a stem. They pass as four names because the comparison for kSameName takes the
// whole text.
inline constexpr Translation kSwedish[] = {
    {"duration", "speltid"},
    {"audio codec", "ljudkodek"},
    {"video codec", "videokodek"},
    {"overall bitrate", "total bithastighet"},
    {"video bitrate", "bithastighet för video"},
    {"audio bitrate", "bithastighet för ljud"},
    {"audio bitrate mode", "bithastighetsläge för ljud"},
    {"audio channels", "ljudkanaler"},
    {"audio sampling rate", "samplingsfrekvens för ljud"},
    {"width", "bredd"},
    {"height", "höjd"},
    {"frame size", "bildstorlek"},
    {"depth", "bitdjup"},
    {"aspect ratio", "bildförhållande"},
    {"frame rate", "bildfrekvens"},
    {"video format", "videoformat"},
    {"audio format", "ljudformat"},
    {"video encoded library", "kodarbibliotek för video"},
    {"video encoded library settings", "kodarinställningar för video"},
    {"general format", "filformat"},
    {"video title", "videotitel"},
    {"encoded date", "kodningsdatum"},
    {"recorded date", "inspelningsdatum"},
    {kBitrate, "bit/s|kbit/s|Mbit/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "namn|info|version|profil|BVOP|QPel|GMC|matris|matrisdata|CABAC|referensbildrutor|"
     "pulldown"},
    {kAudioDetails,
     "namn|info|version|profil|SBR|PS|floor|tillverkare|byteordning|tecken|lag|ITU"},
};

// "幅" is a single character but three bytes long, none of them ASCII, so testing its first and
// last byte for a blank or quote finds nothing. The separator between units has to be the ASCII
// bar; a full-width bar would not be counted, and the list would come out short.
inline constexpr Translation kJapanese[] = {
    {"duration", "再生時間"},
    {"audio codec", "音声コーデック"},
    {"video codec", "映像コーデック"},
    {"overall bitrate", "全体ビットレート"},
    {"video bitrate", "映像ビットレート"},
    {"audio bitrate", "音声ビットレート"},
    {"audio bitrate mode", "音声ビットレートモード"},
    {"audio channels", "音声チャンネル"},
    {"audio sampling rate", "音声サンプリングレート"},
    {"width", "幅"},
    {"height", "高さ"},
    {"frame size", "フレームサイズ"},
    {"depth", "ビット深度"},
    {"aspect ratio", "アスペクト比"},
    {"frame rate", "フレームレート"},
    {"video format", "映像フォーマット"},
    {"audio format", "音声フォーマット"},
    {"video encoded library", "映像エンコードライブラリ"},
    {"video encoded library settings", "映像エンコード設定"},
    {"general format", "ファイルフォーマット"},
    {"video title", "映像タイトル"},
    {"encoded date", "エンコード日時"},
    {"recorded date", "記録日時"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "名前|情報|バージョン|プロファイル|BVOP|QPel|GMC|マトリクス|マトリクスデータ|CABAC|"
     "参照フレーム|プルダウン"},
    {kAudioDetails,
     "名前|情報|バージョン|プロファイル|SBR|PS|floor|メーカー|エンディアン|符号|圧伸方式|ITU"},
};

// Blanks inside a unit, as in "압신 방식", do not split it. Only the bar does, so the audio list still
// has 12 units.
inline constexpr Translation kKorean[] = {
    {"duration", "재생 시간"},
    {"audio codec", "오디오 코덱"},
    {"video codec", "비디오 코덱"},
    {"overall bitrate", "전체 비트레이트"},
    {"video bitrate", "비디오 비트레이트"},
    {"audio bitrate", "오디오 비트레이트"},
    {"audio bitrate mode", "오디오 비트레이트 모드"},
    {"audio channels", "오디오 채널"},
    {"audio sampling rate", "오디오 샘플링 레이트"},
    {"width", "너비"},
    {"height", "높이"},
    {"frame size", "프레임 크기"},
    {"depth", "비트 심도"},
    {"aspect ratio", "화면비"},
    {"frame rate", "프레임 레이트"},
    {"video format", "비디오 포맷"},
    {"audio format", "오디오 포맷"},
    {"video encoded library", "비디오 인코딩 라이브러리"},
    {"video encoded library settings", "비디오 인코딩 설정"},
    {"general format", "파일 포맷"},
    {"video title", "비디오 제목"},
    {"encoded date", "인코딩 날짜"},
    {"recorded date", "기록 날짜"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "이름|정보|버전|프로필|BVOP|QPel|GMC|매트릭스|매트릭스 데이터|CABAC|참조 프레임|풀다운"},
    {kAudioDetails,
     "이름|정보|버전|프로필|SBR|PS|floor|제조사|엔디언|부호|압신 방식|ITU"},
};

// Both detail lists fit in one literal each and have 12 units. "档次" stands fourth in the two of
// them, because the unit they share at that place must read the same.
inline constexpr Translation kChineseSimplified[] = {
    {"duration", "时长"},
    {"audio codec", "音频编解码器"},
    {"video codec", "视频编解码器"},
    {"overall bitrate", "总码率"},
    {"video bitrate", "视频码率"},
    {"audio bitrate", "音频码率"},
    {"audio bitrate mode", "音频码率模式"},
    {"audio channels", "音频声道"},
    {"audio sampling rate", "音频采样率"},
    {"width", "宽度"},
    {"height", "高度"},
    {"frame size", "帧尺寸"},
    {"depth", "位深"},
    {"aspect ratio", "宽高比"},
    {"frame rate", "帧率"},
    {"video format", "视频格式"},
    {"audio format", "音频格式"},
    {"video encoded library", "视频编码库"},
    {"video encoded library settings", "视频编码设置"},
    {"general format", "文件格式"},
    {"video title", "视频标题"},
    {"encoded date", "编码日期"},
    {"recorded date", "录制日期"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails, "名称|信息|版本|档次|BVOP|QPel|GMC|矩阵|矩阵数据|CABAC|参考帧|下拉"},
    {kAudioDetails, "名称|信息|版本|档次|SBR|PS|floor|厂商|字节序|符号|律|ITU"},
};

// More than the simplified table in other characters: the vocabulary differs as well, with "視訊"
// for "视频" and "位元速率" for "码率". Converting the characters of one table would not give the other.
inline constexpr Translation kChineseTraditional[] = {
    {"duration", "時間長度"},
    {"audio codec", "音訊編解碼器"},
    {"video codec", "視訊編解碼器"},
    {"overall bitrate", "整體位元速率"},
    {"video bitrate", "視訊位元速率"},
    {"audio bitrate", "音訊位元速率"},
    {"audio bitrate mode", "音訊位元速率模式"},
    {"audio channels", "音訊聲道"},
    {"audio sampling rate", "音訊取樣率"},
    {"width", "寬度"},
    {"height", "高度"},
    {"frame size", "畫格大小"},
    {"depth", "位元深度"},
    {"aspect ratio", "長寬比"},
    {"frame rate", "畫格速率"},
    {"video format", "視訊格式"},
    {"audio format", "音訊格式"},
    {"video encoded library", "視訊編碼程式庫"},
    {"video encoded library settings", "視訊編碼設定"},
    {"general format", "檔案格式"},
    {"video title", "視訊標題"},
    {"encoded date", "編碼日期"},
    {"recorded date", "錄製日期"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails, "名稱|資訊|版本|設定檔|BVOP|QPel|GMC|矩陣|矩陣資料|CABAC|參考畫格|下拉"},
    {kAudioDetails, "名稱|資訊|版本|設定檔|SBR|PS|floor|廠商|位元組順序|正負號|律|ITU"},
};

// A translated list may mix translated and unchanged units. "BVOP", "QPel", "GMC" and "CABAC" stay
// as they are but must still be present, as each holds the place of its original.
inline constexpr Translation kDanish[] = {
    {"duration", "varighed"},
    {"audio codec", "lydcodec"},
    {"video codec", "videocodec"},
    {"overall bitrate", "samlet bithastighed"},
    {"video bitrate", "bithastighed for video"},
    {"audio bitrate", "bithastighed for lyd"},
    {"audio bitrate mode", "bithastighedstilstand for lyd"},
    {"audio channels", "lydkanaler"},
    {"audio sampling rate", "samplingsfrekvens for lyd"},
    {"width", "bredde"},
    {"height", "højde"},
    {"frame size", "billedstørrelse"},
    {"depth", "bitdybde"},
    {"aspect ratio", "billedforhold"},
    {"frame rate", "billedfrekvens"},
    {"video format", "videoformat"},
    {"audio format", "lydformat"},
    {"video encoded library", "koderbibliotek for video"},
    {"video encoded library settings", "koderindstillinger for video"},
    {"general format", "filformat"},
    {"video title", "videotitel"},
    {"encoded date", "kodningsdato"},
    {"recorded date", "optagelsesdato"},
    {kBitrate, "bit/s|kbit/s|Mbit/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "navn|info|version|profil|BVOP|QPel|GMC|matrix|matrixdata|CABAC|referencebilleder|"
     "pulldown"},
    {kAudioDetails,
     "navn|info|version|profil|SBR|PS|floor|producent|byterækkefølge|fortegn|lov|ITU"},
};

// Bokmål: Double Commander shows Nynorsk users (nn) this section too.
inline constexpr Translation kNorwegian[] = {
    {"duration", "varighet"},
    {"audio codec", "lydkodek"},
    {"video codec", "videokodek"},
    {"overall bitrate", "total bithastighet"},
    {"video bitrate", "bithastighet for video"},
    {"audio bitrate", "bithastighet for lyd"},
    {"audio bitrate mode", "bithastighetsmodus for lyd"},
    {"audio channels", "lydkanaler"},
    {"audio sampling rate", "samplingsfrekvens for lyd"},
    {"width", "bredde"},
    {"height", "høyde"},
    {"frame size", "bildestørrelse"},
    {"depth", "bitdybde"},
    {"aspect ratio", "sideforhold"},
    {"frame rate", "bildefrekvens"},
    {"video format", "videoformat"},
    {"audio format", "lydformat"},
    {"video encoded library", "koderbibliotek for video"},
    {"video encoded library settings", "koderinnstillinger for video"},
    {"general format", "filformat"},
    {"video title", "videotittel"},
    {"encoded date", "kodingsdato"},
    {"recorded date", "opptaksdato"},
    {kBitrate, "bit/s|kbit/s|Mbit/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "navn|info|versjon|profil|BVOP|QPel|GMC|matrise|matrisedata|CABAC|referansebilder|"
     "pulldown"},
    {kAudioDetails,
     "navn|info|versjon|profil|SBR|PS|floor|produsent|byterekkefølge|fortegn|lov|ITU"},
};

// "rată de biți video" and "rată de cadre" both begin with "rată", so the qualifier after it
// carries the meaning. A text cut down to "rată" would pass for one field but collide as soon as a
// second field used it.
inline constexpr Translation kRomanian[] = {
    {"duration", "durată"},
    {"audio codec", "codec audio"},
    {"video codec", "codec video"},
    {"overall bitrate", "rată de biți totală"},
    {"video bitrate", "rată de biți video"},
    {"audio bitrate", "rată de biți audio"},
    {"audio bitrate mode", "mod rată de biți audio"},
    {"audio channels", "canale audio"},
    {"audio sampling rate", "frecvență de eșantionare audio"},
    {"width", "lățime"},
    {"height", "înălțime"},
    {"frame size", "dimensiune cadru"},
    {"depth", "adâncime de biți"},
    {"aspect ratio", "raport de aspect"},
    {"frame rate", "rată de cadre"},
    {"video format", "format video"},
    {"audio format", "format audio"},
    {"video encoded library", "bibliotecă de codare video"},
    {"video encoded library settings", "setări de codare video"},
    {"general format", "format fișier"},
    {"video title", "titlu video"},
    {"encoded date", "dată de codare"},
    {"recorded date", "dată de înregistrare"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "nume|info|versiune|profil|BVOP|QPel|GMC|matrice|date matrice|CABAC|"
     "cadre de referință|pulldown"},
    {kAudioDetails,
     "nume|info|versiune|profil|SBR|PS|floor|producător|ordinea octeților|semn|lege|ITU"},
};

// "vrstni red bajtov" is one unit of three words. The audio list is broken after "predznak|", with
// the bar kept on the first line so that "predznak" and "zakon" stay two units.
inline constexpr Translation kSlovenian[] = {
    {"duration", "trajanje"},
    {"audio codec", "zvočni kodek"},
    {"video codec", "video kodek"},
    {"overall bitrate", "skupna bitna hitrost"},
    {"video bitrate", "bitna hitrost videa"},
    {"audio bitrate", "bitna hitrost zvoka"},
    {"audio bitrate mode", "način bitne hitrosti zvoka"},
    {"audio channels", "zvočni kanali"},
    {"audio sampling rate", "frekvenca vzorčenja zvoka"},
    {"width", "širina"},
    {"height", "višina"},
    {"frame size", "velikost sličice"},
    {"depth", "bitna globina"},
    {"aspect ratio", "razmerje stranic"},
    {"frame rate", "hitrost sličic"},
    {"video format", "format videa"},
    {"audio format", "format zvoka"},
    {"video encoded library", "knjižnica kodirnika videa"},
    {"video encoded library settings", "nastavitve kodirnika videa"},
    {"general format", "format datoteke"},
    {"video title", "naslov videa"},
    {"encoded date", "datum kodiranja"},
    {"recorded date", "datum snemanja"},
    {kBitrate, "b/s|kb/s|Mb/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "ime|informacije|različica|profil|BVOP|QPel|GMC|matrika|podatki matrike|CABAC|"
     "referenčne sličice|pulldown"},
    {kAudioDetails,
     "ime|informacije|različica|profil|SBR|PS|floor|proizvajalec|vrstni red bajtov|predznak|"
     "zakon|ITU"},
};

// Unit symbols are in Cyrillic, as in the Russian and Ukrainian tables. The text must be stored as
// UTF-8; in another encoding its bytes could be taken for different characters, or even for a
// separator.
inline constexpr Translation kBelarusian[] = {
    {"duration", "працягласць"},
    {"audio codec", "аўдыякодэк"},
    {"video codec", "відэакодэк"},
    {"overall bitrate", "агульны бітрэйт"},
    {"video bitrate", "бітрэйт відэа"},
    {"audio bitrate", "бітрэйт аўдыё"},
    {"audio bitrate mode", "рэжым бітрэйту аўдыё"},
    {"audio channels", "каналы аўдыё"},
    {"audio sampling rate", "частата дыскрэтызацыі аўдыё"},
    {"width", "шырыня"},
    {"height", "вышыня"},
    {"frame size", "памер кадра"},
    {"depth", "бітавая глыбіня"},
    {"aspect ratio", "суадносіны бакоў"},
    {"frame rate", "частата кадраў"},
    {"video format", "фармат відэа"},
    {"audio format", "фармат аўдыё"},
    {"video encoded library", "бібліятэка кадавання відэа"},
    {"video encoded library settings", "налады кадавання відэа"},
    {"general format", "фармат файла"},
    {"video title", "назва відэа"},
    {"encoded date", "дата кадавання"},
    {"recorded date", "дата запісу"},
    {kBitrate, "біт/с|кбіт/с|Мбіт/с"},
    {kSamplingRate, "Гц|кГц"},
    {kVideoDetails,
     "назва|інфармацыя|версія|профіль|BVOP|QPel|GMC|матрыца|дадзеныя матрыцы|CABAC|"
     "апорныя кадры|pulldown"},
    {kAudioDetails,
     "назва|інфармацыя|версія|профіль|SBR|PS|floor|вытворца|парадак байтаў|знак|закон|ITU"},
};

// The hertz symbols are "Хц|кХц" here and not the "Гц|кГц" of the other Cyrillic tables that
// translate them, so this line is not one to copy across.
inline constexpr Translation kBulgarian[] = {
    {"duration", "продължителност"},
    {"audio codec", "аудио кодек"},
    {"video codec", "видео кодек"},
    {"overall bitrate", "обща битова скорост"},
    {"video bitrate", "битова скорост на видеото"},
    {"audio bitrate", "битова скорост на аудиото"},
    {"audio bitrate mode", "режим на битовата скорост на аудиото"},
    {"audio channels", "аудио канали"},
    {"audio sampling rate", "честота на дискретизация на аудиото"},
    {"width", "ширина"},
    {"height", "височина"},
    {"frame size", "размер на кадъра"},
    {"depth", "битова дълбочина"},
    {"aspect ratio", "съотношение на страните"},
    {"frame rate", "кадрова честота"},
    {"video format", "видео формат"},
    {"audio format", "аудио формат"},
    {"video encoded library", "библиотека за кодиране на видео"},
    {"video encoded library settings", "настройки за кодиране на видео"},
    {"general format", "файлов формат"},
    {"video title", "заглавие на видеото"},
    {"encoded date", "дата на кодиране"},
    {"recorded date", "дата на запис"},
    {kBitrate, "бит/с|кбит/с|Мбит/с"},
    {kSamplingRate, "Хц|кХц"},
    {kVideoDetails,
     "име|информация|версия|профил|BVOP|QPel|GMC|матрица|данни на матрицата|CABAC|"
     "опорни кадри|pulldown"},
    {kAudioDetails,
     "име|информация|версия|профил|SBR|PS|floor|производител|ред на байтовете|знак|закон|"
     "ITU"},
};

// The contracted "d'àudio" puts an apostrophe inside many names. None of them begins or ends with
// one, which is what would make SafeText refuse the text.
inline constexpr Translation kCatalan[] = {
    {"duration", "durada"},
    {"audio codec", "còdec d'àudio"},
    {"video codec", "còdec de vídeo"},
    {"overall bitrate", "taxa de bits total"},
    {"video bitrate", "taxa de bits de vídeo"},
    {"audio bitrate", "taxa de bits d'àudio"},
    {"audio bitrate mode", "mode de taxa de bits d'àudio"},
    {"audio channels", "canals d'àudio"},
    {"audio sampling rate", "freqüència de mostreig d'àudio"},
    {"width", "amplada"},
    {"height", "alçada"},
    {"frame size", "mida del fotograma"},
    {"depth", "profunditat de bits"},
    {"aspect ratio", "relació d'aspecte"},
    {"frame rate", "taxa de fotogrames"},
    {"video format", "format de vídeo"},
    {"audio format", "format d'àudio"},
    {"video encoded library", "biblioteca de codificació de vídeo"},
    {"video encoded library settings", "paràmetres de codificació de vídeo"},
    {"general format", "format del fitxer"},
    {"video title", "títol del vídeo"},
    {"encoded date", "data de codificació"},
    {"recorded date", "data d'enregistrament"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "nom|informació|versió|perfil|BVOP|QPel|GMC|matriu|dades de la matriu|CABAC|"
     "fotogrames de referència|pulldown"},
    {kAudioDetails,
     "nom|informació|versió|perfil|SBR|PS|floor|fabricant|ordre dels bytes|signe|llei|ITU"},
};

// The script is Greek but the rate and frequency symbols stay Latin, "bps|kbps|Mbps" and "Hz|kHz".
// A language with its own alphabet may do either, as only the number of units is checked.
inline constexpr Translation kGreek[] = {
    {"duration", "διάρκεια"},
    {"audio codec", "κωδικοποιητής ήχου"},
    {"video codec", "κωδικοποιητής βίντεο"},
    {"overall bitrate", "συνολικός ρυθμός bit"},
    {"video bitrate", "ρυθμός bit βίντεο"},
    {"audio bitrate", "ρυθμός bit ήχου"},
    {"audio bitrate mode", "λειτουργία ρυθμού bit ήχου"},
    {"audio channels", "κανάλια ήχου"},
    {"audio sampling rate", "ρυθμός δειγματοληψίας ήχου"},
    {"width", "πλάτος"},
    {"height", "ύψος"},
    {"frame size", "μέγεθος καρέ"},
    {"depth", "βάθος bit"},
    {"aspect ratio", "αναλογία διαστάσεων"},
    {"frame rate", "ρυθμός καρέ"},
    {"video format", "μορφή βίντεο"},
    {"audio format", "μορφή ήχου"},
    {"video encoded library", "βιβλιοθήκη κωδικοποίησης βίντεο"},
    {"video encoded library settings", "ρυθμίσεις κωδικοποίησης βίντεο"},
    {"general format", "μορφή αρχείου"},
    {"video title", "τίτλος βίντεο"},
    {"encoded date", "ημερομηνία κωδικοποίησης"},
    {"recorded date", "ημερομηνία εγγραφής"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "όνομα|πληροφορίες|έκδοση|προφίλ|BVOP|QPel|GMC|πίνακας|δεδομένα πίνακα|CABAC|"
     "καρέ αναφοράς|pulldown"},
    {kAudioDetails,
     "όνομα|πληροφορίες|έκδοση|προφίλ|SBR|PS|floor|κατασκευαστής|σειρά byte|πρόσημο|νόμος|ITU"},
};

// Differs from the Serbian Latin table in words such as "inačica" for "verzija" and "predznak" for
// "znak", so neither table can stand in for the other.
inline constexpr Translation kCroatian[] = {
    {"duration", "trajanje"},
    {"audio codec", "kodek zvuka"},
    {"video codec", "kodek videa"},
    {"overall bitrate", "ukupna brzina prijenosa"},
    {"video bitrate", "brzina prijenosa videa"},
    {"audio bitrate", "brzina prijenosa zvuka"},
    {"audio bitrate mode", "način brzine prijenosa zvuka"},
    {"audio channels", "kanali zvuka"},
    {"audio sampling rate", "frekvencija uzorkovanja zvuka"},
    {"width", "širina"},
    {"height", "visina"},
    {"frame size", "veličina sličice"},
    {"depth", "bitna dubina"},
    {"aspect ratio", "omjer slike"},
    {"frame rate", "brzina sličica"},
    {"video format", "format videa"},
    {"audio format", "format zvuka"},
    {"video encoded library", "biblioteka kodera videa"},
    {"video encoded library settings", "postavke kodera videa"},
    {"general format", "format datoteke"},
    {"video title", "naslov videa"},
    {"encoded date", "datum kodiranja"},
    {"recorded date", "datum snimanja"},
    {kBitrate, "b/s|kb/s|Mb/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "naziv|informacije|inačica|profil|BVOP|QPel|GMC|matrica|podaci matrice|CABAC|"
     "referentne sličice|pulldown"},
    {kAudioDetails,
     "naziv|informacije|inačica|profil|SBR|PS|floor|proizvođač|redoslijed bajtova|predznak|"
     "zakon|ITU"},
};

// Serbian in both of its scripts, word for word the same; its SI unit symbols
// are Latin in either.
inline constexpr Translation kSerbianCyrillic[] = {
    {"duration", "трајање"},
    {"audio codec", "кодек звука"},
    {"video codec", "кодек видеа"},
    {"overall bitrate", "укупни битски проток"},
    {"video bitrate", "битски проток видеа"},
    {"audio bitrate", "битски проток звука"},
    {"audio bitrate mode", "режим битског протока звука"},
    {"audio channels", "канали звука"},
    {"audio sampling rate", "учестаност узорковања звука"},
    {"width", "ширина"},
    {"height", "висина"},
    {"frame size", "величина кадра"},
    {"depth", "битска дубина"},
    {"aspect ratio", "размера слике"},
    {"frame rate", "учестаност кадрова"},
    {"video format", "формат видеа"},
    {"audio format", "формат звука"},
    {"video encoded library", "библиотека кодера видеа"},
    {"video encoded library settings", "подешавања кодера видеа"},
    {"general format", "формат датотеке"},
    {"video title", "наслов видеа"},
    {"encoded date", "датум кодирања"},
    {"recorded date", "датум снимања"},
    {kBitrate, "b/s|kb/s|Mb/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "назив|информације|верзија|профил|BVOP|QPel|GMC|матрица|подаци матрице|CABAC|"
     "референтни кадрови|pulldown"},
    {kAudioDetails,
     "назив|информације|верзија|профил|SBR|PS|floor|произвођач|редослед бајтова|знак|закон|"
     "ITU"},
};

// Has to be edited together with the Cyrillic table above: "трајање" there is "trajanje" here,
// entry by entry. CheckLanguage never compares two languages, so a change made in only one script
// goes unreported.
inline constexpr Translation kSerbianLatin[] = {
    {"duration", "trajanje"},
    {"audio codec", "kodek zvuka"},
    {"video codec", "kodek videa"},
    {"overall bitrate", "ukupni bitski protok"},
    {"video bitrate", "bitski protok videa"},
    {"audio bitrate", "bitski protok zvuka"},
    {"audio bitrate mode", "režim bitskog protoka zvuka"},
    {"audio channels", "kanali zvuka"},
    {"audio sampling rate", "učestanost uzorkovanja zvuka"},
    {"width", "širina"},
    {"height", "visina"},
    {"frame size", "veličina kadra"},
    {"depth", "bitska dubina"},
    {"aspect ratio", "razmera slike"},
    {"frame rate", "učestanost kadrova"},
    {"video format", "format videa"},
    {"audio format", "format zvuka"},
    {"video encoded library", "biblioteka kodera videa"},
    {"video encoded library settings", "podešavanja kodera videa"},
    {"general format", "format datoteke"},
    {"video title", "naslov videa"},
    {"encoded date", "datum kodiranja"},
    {"recorded date", "datum snimanja"},
    {kBitrate, "b/s|kb/s|Mb/s"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "naziv|informacije|verzija|profil|BVOP|QPel|GMC|matrica|podaci matrice|CABAC|"
     "referentni kadrovi|pulldown"},
    {kAudioDetails,
     "naziv|informacije|verzija|profil|SBR|PS|floor|proizvođač|redosled bajtova|znak|zakon|"
     "ITU"},
};

// The dotless "ı" in words such as "hızı" is a letter of its own and must not be replaced by "i".
// Case folding can't disturb it, as SameKey is applied to keys and never to translated text.
inline constexpr Translation kTurkish[] = {
    {"duration", "süre"},
    {"audio codec", "ses kodeki"},
    {"video codec", "video kodeki"},
    {"overall bitrate", "toplam bit hızı"},
    {"video bitrate", "video bit hızı"},
    {"audio bitrate", "ses bit hızı"},
    {"audio bitrate mode", "ses bit hızı modu"},
    {"audio channels", "ses kanalları"},
    {"audio sampling rate", "ses örnekleme hızı"},
    {"width", "genişlik"},
    {"height", "yükseklik"},
    {"frame size", "kare boyutu"},
    {"depth", "bit derinliği"},
    {"aspect ratio", "en boy oranı"},
    {"frame rate", "kare hızı"},
    {"video format", "video biçimi"},
    {"audio format", "ses biçimi"},
    {"video encoded library", "video kodlama kitaplığı"},
    {"video encoded library settings", "video kodlama ayarları"},
    {"general format", "dosya biçimi"},
    {"video title", "video başlığı"},
    {"encoded date", "kodlama tarihi"},
    {"recorded date", "kayıt tarihi"},
    {kBitrate, "bps|kbps|Mbps"},
    {kSamplingRate, "Hz|kHz"},
    {kVideoDetails,
     "ad|bilgi|sürüm|profil|BVOP|QPel|GMC|matris|matris verisi|CABAC|referans kareler|"
     "pulldown"},
    {kAudioDetails,
     "ad|bilgi|sürüm|profil|SBR|PS|floor|üretici|bayt sırası|işaret|yasa|ITU"},
};

// The array size has to follow the number of rows. One row too many does not compile, but a size
// that is too large leaves trailing rows with empty codes and no entries, which CheckLanguage
// reports as kMissing for the first field of a non-empty field table. Note the pairing of the
// Portuguese codes: PTG is the Brazilian section and POR the one for Portugal. Exchanging them
// would still pass the check, since codes are not looked at there.
inline constexpr std::array<Language, 30> kLanguages = {{
    {"DEU", "German", kGerman},
    {"FRA", "French", kFrench},
    {"ESP", "Spanish", kSpanish},
    {"ITA", "Italian", kItalian},
    {"PTG", "Portuguese (Brazil)", kPortugueseBrazil},
    {"POR", "Portuguese (Portugal)", kPortuguesePortugal},
    {"DUT", "Dutch", kDutch},
    {"POL", "Polish", kPolish},
    {"CZ", "Czech", kCzech},
    {"SK", "Slovak", kSlovak},
    {"HUN", "Hungarian", kHungarian},
    {"RUS", "Russian", kRussian},
    {"UKR", "Ukrainian", kUkrainian},
    {"SWE", "Swedish", kSwedish},
    {"JPN", "Japanese", kJapanese},
    {"KOR", "Korean", kKorean},
    {"CHN", "Chinese (simplified)", kChineseSimplified},
    {"TW", "Chinese (traditional)", kChineseTraditional},
    {"DAN", "Danish", kDanish},
    {"NOR", "Norwegian", kNorwegian},
    {"ROM", "Romanian", kRomanian},
    {"SVN", "Slovenian", kSlovenian},
    {"BEL", "Belarusian", kBelarusian},
    {"BUL", "Bulgarian", kBulgarian},
    {"CAT", "Catalan", kCatalan},
    {"ELL", "Greek", kGreek},
    {"HR", "Croatian", kCroatian},
    {"SRB", "Serbian (Cyrillic)", kSerbianCyrillic},
    {"SRL", "Serbian (Latin)", kSerbianLatin},
    {"TUR", "Turkish", kTurkish},
}};

}  // namespace field_translations

// What is wrong with a language's entries, if anything.
struct TranslationFault {
  // CheckLanguage stops at the first fault, so it returns one of these at a time, and fixing it
  // may bring up another. Which one comes first depends on the order of its passes and not on the
  // order of this list.
  enum Kind {
    kNone,
    kMissing,        // a field name or unit list has no entry
    kUnknownKey,     // an entry names no field and no unit list
    // The reported key is the later of the two entries, in its own spelling.
    kDuplicateKey,   // two entries for one key (the host matches keys without case)
    kUnitCount,      // a unit list translated with another number of units
    // For an entry that is empty altogether the key is that entry's key; for an empty unit it is
    // the original unit list.
    kEmptyText,      // an empty translation, or an empty unit in one
    kUnsafeText,     // text an INI reader would cut or misread
    // The key is the field that stands later in the field table, which is the one found to repeat
    // an earlier name.
    kSameName,       // two fields shown under one name
    // The key is the original list that comes first in the field table of the two that disagree.
    // The other list and the unit itself are not reported.
    kUnitMismatch,   // one unit of two lists translated two ways
  };
  // Kept before the key because the returns in CheckLanguage fill the two members by position.
  Kind kind = kNone;
  // A view into the language entries or the field table, so it stays valid only as long as those
  // do. It is empty when there is no fault.
  std::string_view key;  // the entry (or the field table key) it concerns
};

namespace translation_check {

// Adding 32 turns 'A' (65) into 'a' (97). The sum is an int, hence the cast. Bytes of non-ASCII
// characters fall outside 'A' to 'Z' whether char is signed or unsigned and are returned as they
// are, so the result does not depend on a locale.
constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether `a` and `b` are equal without regard to ASCII case.
constexpr bool SameKey(std::string_view a, std::string_view b) {
  // Besides ending early, this keeps b[i] in range in the loop, which runs to the length of `a`
  // only. Folding ASCII case never changes a length, so keys of different sizes can't match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The number of "|"-separated units in `list` (1 for a text without bars).
constexpr std::size_t UnitCount(std::string_view list) {
  // There is one unit more than there are bars: "Hz|kHz" has one bar and gives 2. An empty list
  // gives 1 and not 0, so callers test for emptiness first. Empty units are counted as well,
  // "bps||Mbps" giving 3, which lets the caller find them afterwards by index.
  std::size_t count = 1;
  // The comparison yields a bool that is added as 0 or 1.
  for (char c : list) count += c == '|';
  return count;
}

// Unit `index` of `list`.
constexpr std::string_view UnitAt(std::string_view list, std::size_t index) {
  // Each step cuts off one unit and its bar. For "bit/s|kbit/s|Mbit/s" and index 2, the bar at 5
  // removes 6 characters, then the bar at 6 in "kbit/s|Mbit/s" removes 7 and leaves "Mbit/s". The
  // index must be below UnitCount: with no bar left, find gives npos, npos + 1 wraps to 0 and
  // nothing is removed, so a larger index yields the last unit again. The view is a copy, and the
  // caller's stays as it was.
  for (; index > 0; --index) list.remove_prefix(list.find('|') + 1);
  // For the last unit there is no bar, and a length of npos makes substr take all that remains.
  return list.substr(0, list.find('|'));
}

// Whether `text` survives an INI line as a value: one line, no blank or quote
// at its ends (Windows strips those), no empty unit.
constexpr bool SafeText(std::string_view text) {
  // A line break would end the entry, and what follows it would be read as a line of its own.
  if (text.find_first_of("\r\n") != std::string_view::npos) return false;
  constexpr std::string_view kTrimmed = " \t\"'";
  // The text must not be empty, because front() and back() are undefined on an empty view.
  // CheckLanguage tests for that before it calls this.
  if (kTrimmed.find(text.front()) != std::string_view::npos) return false;
  // The ends are tested separately, since either alone would be enough to alter the text. A
  // single-character text is simply tested twice.
  if (kTrimmed.find(text.back()) != std::string_view::npos) return false;
  return true;
}

// Whether `key` is a field name or unit list of `fields`.
constexpr bool IsKey(std::span<const FieldRow> fields, std::string_view key) {
  // The comparison is exact, so a key that differs only in case is not accepted. A unit list
  // matches only as a whole; a single unit taken from one is no key. The emptiness test is there
  // for fields without units: without it, an entry with an empty key would match such a field and
  // count as known.
  for (const FieldRow& row : fields)
    if (row.name == key || (!row.units.empty() && row.units == key)) return true;
  return false;
}

// Returns the entry whose key equals `key` exactly, or nullptr. The pointer leads into `entries`
// and is valid as long as that array is. It takes the first match, which is the only one once
// CheckLanguage has ruled out duplicates.
constexpr const Translation* Find(std::span<const Translation> entries, std::string_view key) {
  for (const Translation& entry : entries)
    if (entry.key == key) return &entry;
  return nullptr;
}

}  // namespace translation_check

// The first fault of `language` against the catalogue `fields`; kind kNone
// when there is none.
constexpr TranslationFault CheckLanguage(std::span<const FieldRow> fields,
                                         const Language& language) {
  using namespace translation_check;
  using F = TranslationFault;
  const auto entries = language.entries;
  // First pass, over what the language supplies: it rejects entries that should not be there or
  // whose text can't be used. The later passes can then rely on unique, known keys and non-empty
  // texts.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Translation& entry = entries[i];
    // Comparing with earlier entries only covers each pair once. Because this comes before the
    // test for unknown keys, "Width" placed after "width" is reported as a duplicate; placed
    // before it, "Width" is reported as an unknown key.
    for (std::size_t j = 0; j < i; ++j)
      if (SameKey(entries[j].key, entry.key)) return {F::kDuplicateKey, entry.key};
    // Catches misspelled literals and those left over from a field that was renamed or removed.
    if (!IsKey(fields, entry.key)) return {F::kUnknownKey, entry.key};
    // Has to come before SafeText, which reads the first and last character.
    if (entry.text.empty()) return {F::kEmptyText, entry.key};
    if (!SafeText(entry.text)) return {F::kUnsafeText, entry.key};
  }
  // Second pass, from the field table's side: it finds what the language lacks. A list used by
  // several fields is looked up again for each of them, but one entry serves them all.
  for (const FieldRow& row : fields) {
    const Translation* name = Find(entries, row.name);
    if (name == nullptr) return {F::kMissing, row.name};
    // Compares this field's translated name with those of the fields before it. Two equal names
    // would leave a user of the host unable to tell the fields apart.
    for (const FieldRow& other : fields) {
      // Compares addresses and not contents, so both loops have to run over the same span by
      // reference. With a copied row the addresses would never match, and the field would go on to
      // be compared with itself.
      if (&other == &row) break;
      const Translation* other_name = Find(entries, other.name);
      // other_name needs no null test: the break above limits `other` to rows that this outer loop
      // has already found an entry for. The texts are compared exactly, so two names that differ
      // only in case count as different.
      if (other_name->text == name->text) return {F::kSameName, row.name};
    }
    // Fields without units need no second entry, and an empty list must not be looked up, as no
    // entry has an empty key by now.
    if (row.units.empty()) continue;
    const Translation* units = Find(entries, row.units);
    if (units == nullptr) return {F::kMissing, row.units};
    const std::size_t count = UnitCount(row.units);
    // Must come before the loop below, which uses the original's count to index the translation;
    // with fewer units there, UnitAt would repeat the last one and hide the gap. The units stand
    // for the original ones by position, so a list of 11 against 12 would shift or lose labels.
    if (UnitCount(units->text) != count) return {F::kUnitCount, row.units};
    // The first pass sees only texts that are empty altogether. A text such as "bps||Mbps" has the
    // right count of 3, and its unit 1 is found empty here.
    for (std::size_t u = 0; u < count; ++u)
      if (UnitAt(units->text, u).empty()) return {F::kEmptyText, row.units};
  }
  // A unit that two lists share ("name", "profile", ...) reads the same in both.
  for (const FieldRow& a : fields) {
    // Third pass, over every pair of fields. It runs only after the second pass has finished for
    // the whole table, because it needs an entry for each unit list and equal counts in original
    // and translation.
    for (const FieldRow& b : fields) {
      // Fields with the same list share one entry and can't disagree; this also skips the case
      // where `a` and `b` are the same row.
      if (a.units.empty() || b.units.empty() || a.units == b.units) continue;
      // Dereferenced without a test, as the second pass has returned kMissing if any non-empty
      // list had no entry.
      const std::string_view text_a = Find(entries, a.units)->text;
      const std::string_view text_b = Find(entries, b.units)->text;
      // The positions i and j run independently, so a shared unit is found even when it stands at
      // different places in the two lists. When the original units are equal, their translations
      // must be too: were unit 3 of both lists the same, "Profil" in one and "profil" in the other
      // would be a fault, as case counts here. Both indexes stay in range for the translated texts
      // because the counts were compared before.
      for (std::size_t i = 0; i < UnitCount(a.units); ++i)
        for (std::size_t j = 0; j < UnitCount(b.units); ++j)
          if (UnitAt(a.units, i) == UnitAt(b.units, j) &&
              UnitAt(text_a, i) != UnitAt(text_b, j))
            return {F::kUnitMismatch, a.units};
    }
  }
  // Gives the members their defaults: kNone and an empty key.
  return {};
}

}  // namespace avf
