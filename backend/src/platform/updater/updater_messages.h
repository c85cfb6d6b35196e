// The update service's message texts, in one place; "{}" marks a
// placeholder, filled with fill() from lib/fill.h. Texts ending in ": " are
// prefixes the caller completes.
#pragma once

#include <string_view>

namespace orveth::updater {

// Bundle path.
inline constexpr std::string_view kNoBundlePath =
    "Failed to determine updater package extract path.";

// Download.
// The placeholder is the status code and its reason phrase ("404 Not Found").
inline constexpr std::string_view kDownloadStatusFailed =
    "`Download request failed with status: {}`";

// Extract.
inline constexpr std::string_view kEntryOutside =
    "The package entry `{}` would be unpacked outside the application folder";
// The placeholder is the entry's name as given in the package.
inline constexpr std::string_view kNotInFolder =
    "The package entry `{}` is not inside the package's top-level folder";
// The link is accepted only if it points to a file that was unpacked earlier in the same package.
inline constexpr std::string_view kBadHardLink =
    "The package entry `{}` is a hard link to something other than a file unpacked before it";
inline constexpr std::string_view kEmptyPackage = "The package holds no files";
inline constexpr std::string_view kUnsupportedEntry =
    "The package entry `{}` is neither a file, a folder nor a link";

// Install.
inline constexpr std::string_view kMoveIntoPlaceFailed = "Failed to move the new app into place";
// Names the marker file that the top-level folder must hold.
inline constexpr std::string_view kPackageNotABundle =
    "The package is not an Orveth bundle: its top-level folder holds no `.orveth-bundle` marker";

// Limits.
inline constexpr std::string_view kManifestTooLarge =
    "The update manifest is larger than the limit of {} bytes";
// The placeholder is the package's size limit in bytes.
inline constexpr std::string_view kPackageTooLarge =
    "The update package is larger than the limit of {} bytes";
// check_for_update fills it with limits.manifest_deadline_seconds when the response reports that
// the deadline passed.
inline constexpr std::string_view kManifestDeadline =
    "The update manifest did not arrive within {} seconds";
inline constexpr std::string_view kPackageDeadline =
    "The update package did not arrive within {} seconds";

// Manifest.
inline constexpr std::string_view kMissingField = "missing field `{}`";
// The placeholder is the name of the field that appeared twice.
inline constexpr std::string_view kDuplicateField = "duplicate field `{}`";
// The placeholder completes the message with what was wrong with the value.
inline constexpr std::string_view kInvalidPubDate = "invalid value for `pub_date`: {}";
inline constexpr std::string_view kUrlNotSet =
    "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureNotSet =
    "the `signature` field was not set on the updater response";
// The placeholder lists the platform keys that were looked up.
inline constexpr std::string_view kNoFallbackPlatform =
    "None of the fallback platforms `{}` were found in the response `platforms` object";

// Minisign.
inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kUnexpectedKeyId =
    "The signature was created with a different key than the one provided";
// Reports a signature that did not verify, as distinct from a different key or an unsupported
// algorithm.
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";
// The decoded key or signature must be text; the placeholder quotes the base64 given.
inline constexpr std::string_view kNotUtf8 =
    "Could not decode `{}` from base64 into UTF-8 text: it must be the contents of the minisign "
    "signature file, as a string";

// Updater.
inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
// check_for_update returns this when no endpoint yielded a manifest and no failure was remembered,
// e.g. every endpoint answered outside 200–299.
inline constexpr std::string_view kNoValidRelease =
    "Could not fetch a valid release JSON from the remote";

// Base64: the symbol's byte value and its offset; the length read.
inline constexpr std::string_view kInvalidSymbol = "Invalid symbol {}, offset {}.";
inline constexpr std::string_view kInvalidLength = "Invalid input length: {}";
inline constexpr std::string_view kInvalidPadding = "Invalid padding";
inline constexpr std::string_view kInvalidLastSymbol = "Invalid last symbol {}, offset {}.";

// Dates (RFC 3339): the component's or the literal's name.
inline constexpr std::string_view kDateComponentUnparsed =
    "the '{}' component could not be parsed";
// The digits were read, but the value lies outside the component's bounds; e.g. day 31 in April.
inline constexpr std::string_view kDateComponentOutOfRange = "the '{}' component is out of range";
// Filled with the quoted literal, such as "'-'" or "'Z' or an offset", giving "expected '-'".
inline constexpr std::string_view kDateLiteralMissing =
    "a character literal was not valid: expected {}";
inline constexpr std::string_view kDateTrailing = "unexpected trailing characters";

// Versions: the part's name ("major", "pre-release"…), then the text found.
inline constexpr std::string_view kVersionEmpty = "empty string, expected a semver version";
// The placeholder is the part still expected: "1.2" names patch.
inline constexpr std::string_view kVersionEndedEarly =
    "unexpected end of input while parsing {} version number";
// "1..2" gives an empty minor, and "1.2." an empty patch.
inline constexpr std::string_view kVersionNumberEmpty = "empty {} version number";
// The second placeholder is the whole part, e.g. "2x" for "1.2x.3".
inline constexpr std::string_view kVersionNumberCharacter =
    "unexpected character in {} version number: `{}`";
// "0" is accepted and "01" is not.
inline constexpr std::string_view kVersionNumberLeadingZero =
    "invalid leading zero in {} version number";
// The part is all digits but exceeds 2^64−1.
inline constexpr std::string_view kVersionNumberTooLarge =
    "value of {} version number exceeds u64::MAX";
// E.g. "1.0.0-" or "1.0.0-a..b"; the placeholder names pre-release or build metadata.
inline constexpr std::string_view kIdentifierEmpty = "empty identifier segment in {}";
// The second placeholder is the whole identifier, not only the offending character.
inline constexpr std::string_view kIdentifierCharacter = "unexpected character in {}: `{}`";
// Only pre-release identifiers get this error; build metadata allows leading zeros.
inline constexpr std::string_view kIdentifierLeadingZero = "invalid leading zero in {} identifier";

// Set-up failures of the libraries underneath.
inline constexpr std::string_view kRequestFailed = "Failed to start an HTTP request";
inline constexpr std::string_view kReaderFailed = "The package reader could not be started";
// minisign.h lists this among verify_minisign's errors.
inline constexpr std::string_view kSignatureLibraryFailed =
    "The signature library could not be initialised";

}  // namespace orveth::updater
