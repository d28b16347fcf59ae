// The dataset store: bundle records, typed arrays, property shards and opening.
namespace orbel::store {}
