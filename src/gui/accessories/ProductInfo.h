#pragma once

// What the About box and the Help menu say about the product. The web and mail addresses are
// placeholders until real ones are decided.
inline constexpr char kProductName[] = "Trawlex";
inline constexpr char kProductWebPage[] = "https://www.example.org/trawlex/";
inline constexpr char kSupportEmail[] = "trawlex-support@example.org";
